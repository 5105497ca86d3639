#!/usr/bin/env python3
"""Writes a results.bin of made-up participants, as the study program would
have saved them, for looking at report.html: every condition, realistic
latencies and errors, a few participants who answered too fast and one whose
last block was skipped.

Each made-up participant has a preference for Norwegians over Muslims (most
a positive one, some a negative one): it slows the blocks and moves the
answers that TRUTH names, so the signs of every D and of every correlation
are known (tests/report/known_truth.py checks them).

    make_results.py OUT.bin [--participants N] [--seed S]
"""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import study  # noqa: E402  (the record layout and the condition table)

# The simulated truth. A preference for Norwegians (positive `preference`,
# in ms of slowing) slows the blocks that pair Muslim with pleasant or
# Norwegian with unpleasant, and moves the answers towards Norwegians.
# SLOWER: block -> its pairing (the study's block titles).
SLOWER = {
    13: "combined: Muslim + pleasant (practice)", 17: "combined: Muslim + pleasant (test)",
    16: "combined: Muslim + pleasant (practice)", 20: "combined: Muslim + pleasant (test)",
    5: "MUSLIM or PLEASANT (practice)", 9: "MUSLIM or PLEASANT (test)",
    8: "NORWEGIAN or UNPLEASANT (practice)", 12: "NORWEGIAN or UNPLEASANT (test)",
}
# The sign each output takes with a preference for Norwegians: every D
# (scores.csv) and every index (participants.csv). A correlation of a D
# with an index has the product of their signs.
TRUTH = {
    "combined_d": +1,    # Muslim + pleasant is the slower pairing
    "muslims_d": -1,     # MUSLIM or PLEASANT is slower than MUSLIM or UNPLEASANT
    "norwegians_d": +1,  # NORWEGIAN or UNPLEASANT is slower than NORWEGIAN or PLEASANT
    "thermo_muslims_degrees": -1,
    "thermo_norwegians_degrees": +1,
    "thermo_norwegians_minus_muslims_degrees": +1,
    "semdiff_muslims_positive_mean": -1,
    "semdiff_norwegians_positive_mean": +1,
    "semdiff_relative_favours_norwegians_mean": +1,
    "acceptance_muslims_mean": -1,
    "acceptance_norwegians_mean": +1,
    "prejudice_relative_favours_norwegians_mean": +1,
    "weekdays_ticked": -1,      # days for tea with a Muslim family
    "campaign_likelihood": -1,  # the tea campaign
    "thermo_relative_favours_norwegians_mean": +1,
}


# Two kinds of participants the exclusion rules must catch, by number: one
# whose last block ended after SHORT_TRIALS answers (its score has too few
# trials), and one fast and error-prone in the combined blocks only (flagged
# in that IAT, not in the others).
SHORT_TRIALS = 3


def short_block(number):
    return number % 29 == 13


def fast_errors(number):
    return number % 31 == 17


def put(record, offset, fmt, value):
    struct.pack_into(fmt, record, offset, value)


def participant(rng, number, condition):
    record = bytearray(study.RECORD_SIZE)
    put(record, 0, "<I", condition)
    start = rng.randrange(1_000_000, 50_000_000)
    minutes = rng.gauss(24, 4)
    put(record, 4, "<I", start)
    put(record, 8, "<I", start + int(max(12.0, minutes) * 60_000))
    day, hour = 4 + number // 12, 9 + number % 12 // 2
    minute, second = rng.randrange(60), rng.randrange(60)
    for offset, value in ((60, 2026), (62, 11), (66, day), (68, hour), (70, minute), (72, second)):
        put(record, offset, "<H", value)
    put(record, 112, "<I", 148)  # the Windows version structure's size

    fast = number % 17 == 5
    skipped_last = number % 23 == 11
    speed = rng.uniform(0.85, 1.25)
    effect = rng.gauss(120, 90)  # the preference for Norwegians, in ms
    tick = start + 60_000
    order = study.IAT_ORDER[condition]
    for step, number_of_block in enumerate(order):
        block = study.BLOCKS[number_of_block]
        n = block.n
        stimuli = list(range(n))
        rng.shuffle(stimuli)
        for position, s in enumerate(stimuli):
            put(record, block.array("TrialOrder") + 4 * position, "<I", s)
        put(record, block.array("TrialOrder") + 4 * n, "<I", n)
        for s in range(n):
            put(record, block.array("CorrectKey") + 4 * s, "<I", block.correct_keys[s])
        if skipped_last and step == len(order) - 1:
            continue  # the block was started and skipped before its first word
        practice_bonus = 60 if step < 4 else 0
        answered = stimuli[:SHORT_TRIALS] if short_block(number) and step == len(order) - 1 else stimuli
        combined_fast = fast_errors(number) and number_of_block >= 13
        for s in answered:
            tick += 500 + rng.randrange(400, 1200)
            right = block.correct_keys[s]
            if fast or combined_fast:
                first_ms = int(rng.uniform(150, 330))
            else:
                base = 560 + practice_bonus + (effect if number_of_block in SLOWER else 0)
                first_ms = int(rng.lognormvariate(0, 0.28) * base * speed)
            first_ms = max(first_ms, 120)
            if rng.random() < 0.004:
                first_ms = rng.randrange(10_500, 14_000)  # a participant who looked away
            wrong = rng.random() < (0.12 if fast else 0.4 if combined_fast else 0.07)
            put(record, block.array("OnsetTick") + 4 * s, "<I", tick)
            put(record, block.array("FirstLatency") + 4 * s, "<I", first_ms)
            put(record, block.array("FirstKey") + 4 * s, "<I", 1 - right if wrong else right)
            put(record, block.array("FirstCorrect") + 4 * s, "<I", 0 if wrong else 1)
            if wrong:
                put(record, block.array("CorrectionLatency") + 4 * s, "<I", first_ms + int(rng.uniform(250, 700)))
    answer_questions(record, random.Random(number), effect / 150)  # the same preference, in scale points
    return bytes(record)


def scale(rng, centre, points):
    return max(1, min(points, round(centre + rng.gauss(0, 1))))


def answer_questions(record, rng, bias):
    """The rating scales and the campaign questions, leaning with the preference for Norwegians `bias` as
    TRUTH says (their own random numbers, so the trials are those of a page without answers)."""
    series = [  # answers, times, items, centre of the answers
        # Semantic differentials, 1 = the positive word: Muslims described less positively, Norwegians more.
        (25084, 25104, 5, 3.5 + bias), (25124, 25144, 5, 3.0 - bias / 2),
        # Acceptance (7 = completely agree): less of Muslims, a little more of Norwegians.
        (25164, 25176, 3, 4.5 - bias), (25188, 25200, 3, 5.5 + bias / 2),
        (25308, 25320, 3, 4.0 + bias),  # 1 = Muslim ... 7 = Norwegian
    ]
    for answers, times, items, centre in series:
        for k in range(items):
            put(record, answers + 4 * k, "<I", scale(rng, centre, 7))
            put(record, times + 4 * k, "<I", rng.randrange(900, 6000))
    for k in range(10):  # relative attributes: positive ones lean to Norwegians, negative ones to Muslims
        put(record, 25228 + 4 * k, "<I", scale(rng, 4 + (bias if k % 2 == 0 else -bias), 7))
        put(record, 25268 + 4 * k, "<I", rng.randrange(900, 6000))
    for answer, time, centre in ((25068, 25072, 5 + 2 * bias), (25076, 25080, 4 - bias)):  # 1 = 99 degrees
        put(record, answer, "<I", scale(rng, centre, 11))
        put(record, time, "<I", rng.randrange(900, 6000))
    # Relative thermometer, 1 = Muslims ... 11 = Norwegians: cold feelings towards Muslims, warm ones towards
    # Norwegians.
    for k, centre in enumerate((6 - 2 * bias, 6 + 2 * bias)):
        put(record, 25212 + 4 * k, "<I", scale(rng, centre, 11))
        put(record, 25220 + 4 * k, "<I", rng.randrange(900, 6000))
    put(record, 25630, "<I", scale(rng, 2.5 + bias, 4))  # campaign: 1 = very likely
    put(record, 25634, "<I", rng.randrange(900, 6000))
    for day in range(1, 8):
        put(record, 25638 + 4 * day, "<I", 1 if rng.random() < 0.4 - bias / 4 else 0)
    put(record, 25670, "<I", rng.randrange(900, 6000))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--participants", type=int, default=60)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "wb") as out:
        for number in range(args.participants):
            # The rotation as a lab keeps it by hand: mostly in turn, now and then a slip.
            condition = number % 8 + 1 if number % 13 != 7 else rng.randrange(1, 9)
            out.write(participant(rng, number, condition))


if __name__ == "__main__":
    main()
