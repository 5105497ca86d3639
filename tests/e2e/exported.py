#!/usr/bin/env python3
"""The automated participant's run, exported: iatstudy-export.exe reads the
run's results.bin, and participants.csv must hold every answer the participant
gave, trials.csv every trial it sorted (with the keys it pressed) and its
latency on the counter from the run's session log, and scores.csv the D scores
recomputed here from those trials.

The participant writes what it did to expected.json in its run folder and calls
check() after the program ended. The check can be repeated on a finished run:

  exported.py --build-dir build build/e2e/1024x768/lab-condition-5
"""
import argparse
import csv
import io
import json
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
import results  # noqa: E402
import study  # noqa: E402

WINE64 = "/usr/lib/wine/wine64"
EXPORT_DIR = "export"

# The columns of participants.csv that hold each screen's answers, in the
# order of its answer slots; written from the data dictionary.
_PAIRS = ["beautiful_ugly", "good_bad", "pleasant_unpleasant", "honest_dishonest", "nice_awful"]
_STATEMENTS = ["relationship", "children", "marriage"]
_ATTRIBUTES = ["beautiful", "ugly", "good", "bad", "pleasant", "unpleasant", "honest", "dishonest", "nice", "awful"]
_DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
ANSWER_COLUMNS = {
    "Experimental condition": ["condition"],
    "General introduction": ["introduction_answer"],
    "--- Part 1 ---": ["part1_answer"],
    "IAT Intro": ["iat_intro_answer"],
    "--- Part 2 ---": ["part2_answer"],
    "Thermo (Muslims)": ["thermo_muslims"],
    "Thermo (Norwegians)": ["thermo_norwegians"],
    "Semantic differential (Muslims)": ["semdiff_muslims_" + p for p in _PAIRS],
    "Semantic differential (Norwegians)": ["semdiff_norwegians_" + p for p in _PAIRS],
    "Prejudice scale (Muslims)": ["prejudice_muslims_" + s for s in _STATEMENTS],
    "Prejudice scale (Norwegians)": ["prejudice_norwegians_" + s for s in _STATEMENTS],
    "Thermo (relative)": ["thermo_relative_cold", "thermo_relative_warm"],
    "Semantic differential (relative)": ["semdiff_relative_" + a for a in _ATTRIBUTES],
    "Prejudice scale (relative)": ["prejudice_relative_" + s for s in _STATEMENTS],
    "--- Concluding questions ---": ["concluding_answer"],
    "Gender": ["gender"],
    "Age": ["age"],
    "Norwegian?": ["norwegian"],
    "Muslim?": ["muslim"],
    "Job": ["job"],
    "English": ["english"],
    "Introduction behavioral intention": ["intention_intro_answer"],
    "Kanvoli": ["campaign"],
    "Weekdays": ["weekdays_answer"] + ["weekdays_" + d for d in _DAYS],
    "Goodbye screen": ["goodbye_answer"],
}
# Slots of the record that no column shows: the header's reserved words.
UNEXPORTED = set(range(44, 60, 4)) | {260}

CATEGORY = {"muslim": "Muslim", "norwegian": "Norwegian", "pleasant": "pleasant", "unpleasant": "unpleasant"}
KEY_LETTER = {study.KEY_D: "D", study.KEY_K: "K"}
PRACTICE = set(range(1, 9)) | set(range(13, 17))
SLOW_MS, FAST_MS = 10000, 300


def time_column(answer_column):
    if answer_column.startswith("weekdays_"):
        return "weekdays_time_ms"
    return answer_column.removesuffix("_answer") + "_time_ms"


def column_of_offset(field_build):
    """Offset of every answer and time slot -> its participants.csv column."""
    columns = {}
    for name, screen in study.screens(field_build).items():
        answers = ANSWER_COLUMNS[name]
        text = screen.kind == "entry"  # one 129-byte buffer, not words
        for i, column in enumerate(answers):
            columns[screen.answer + (0 if text else 4 * i)] = column
        times = list(dict.fromkeys(time_column(c) for c in answers))
        for i, column in enumerate(times):
            columns[screen.time + 4 * i] = column
    return columns


# ---- what the participant did, kept across the run ----

def save_expectations(participant):
    data = {
        "condition": participant.condition,
        "field": participant.field,
        "words": participant.expected_words,
        "texts": [(offset, value.decode("cp1252"), what) for offset, value, what in participant.expected_texts],
        "times": participant.time_bounds,
        "blocks": [(block.number, trials) for block, trials in participant.blocks_run],
        "held_up": participant.held_up,
    }
    with open(os.path.join(participant.results_dir, "expected.json"), "w") as f:
        json.dump(data, f, indent=1)


def load_expectations(run_dir):
    with open(os.path.join(run_dir, "expected.json")) as f:
        return json.load(f)


# ---- the export ----

def run_export(build_dir, run_dir):
    """The Windows build of the tool on Wine, with names relative to the run."""
    tool = os.path.abspath(os.path.join(build_dir, "iatstudy-export.exe"))
    out = os.path.join(run_dir, EXPORT_DIR)
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    done = subprocess.run([WINE64, tool, "-o", EXPORT_DIR, "results.bin"], cwd=run_dir,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if done.returncode != 0:
        return None, ["iatstudy-export ended with %d: %s" % (done.returncode, done.stderr.decode(errors="replace"))]
    tables = {}
    for name in ("participants", "trials", "scores"):
        with open(os.path.join(out, name + ".csv"), "rb") as f:
            raw = f.read()
        tables[name] = list(csv.DictReader(io.StringIO(raw.decode("utf-8"), newline="")))
    return tables, []


def check(build_dir, run_dir):
    """Problems found between the participant's run and its export; none when right."""
    expected = load_expectations(run_dir)
    with open(os.path.join(run_dir, "results.bin"), "rb") as f:
        record = f.read()
    tables, problems = run_export(build_dir, run_dir)
    if problems:
        return problems
    for name in ("participants", "scores"):
        if len(tables[name]) != 1:
            problems.append("%s.csv has %d rows, expected 1" % (name, len(tables[name])))
    if problems:
        return problems
    problems += check_participant(tables["participants"][0], record, expected)
    problems += check_trials(tables["trials"], record, expected)
    problems += check_scores(tables["scores"][0], tables["participants"][0], tables["trials"])
    problems += check_log_columns(tables["participants"][0], tables["trials"], run_dir)
    return problems


def check_log_columns(participant, trial_rows, run_dir):
    """The run's session log, found beside results.bin: named in participants.csv,
    and every trial of trials.csv with its latency on the counter."""
    logs = sorted(n for n in os.listdir(run_dir) if n.startswith("session-") and n.endswith(".log"))
    problems = []
    if len(logs) != 1 or participant.get("session_log") != logs[0]:
        problems.append("participants.csv session_log is %r, the run's log %s" % (participant.get("session_log"), logs))
    without = [row for row in trial_rows if not (row.get("latency_us") or "").isdigit()]
    if without:
        problems.append("trials.csv: %d of %d trials without a latency_us (the first: block %s trial %s, %r)" % (
            len(without), len(trial_rows), without[0].get("block"), without[0].get("trial"), without[0].get("latency_us")))
    return problems


def check_keys(row, condition, where):
    want = {"participant": "1", "file": "results.bin", "record": "0", "condition": str(condition)}
    got = {k: row.get(k) for k in want}
    return [] if got == want else ["%s: key columns %s, expected %s" % (where, got, want)]


def check_participant(row, record, expected):
    problems = check_keys(row, expected["condition"], "participants.csv")
    columns = column_of_offset(expected["field"])

    def compare(offset, want, what):
        column = columns.get(offset)
        if column is None:
            if offset not in UNEXPORTED:
                problems.append("%s: no participants.csv column for offset %d" % (what, offset))
            return
        if column not in row:
            problems.append("%s: participants.csv has no column %r" % (what, column))
        elif row[column] != want:
            problems.append("%s: %s is %r, expected %r" % (what, column, row[column], want))

    for offset, value, what in expected["words"]:
        compare(offset, str(value), what)
    for offset, text, what in expected["texts"]:
        compare(offset, text, what)
    # Times were checked against the clock in results.bin; here they must be
    # the very numbers stored there.
    for offset, _, _, what in expected["times"]:
        compare(offset, str(results.word(record, offset)), what)
    for column, offset in (("start_tick", 4), ("save_tick", 8)):
        if row.get(column) != str(results.word(record, offset)):
            problems.append("%s is %r, expected %d" % (column, row.get(column), results.word(record, offset)))
    return problems


def check_trials(rows, record, expected):
    problems = []
    want = []
    for order, (number, trials) in enumerate(expected["blocks"], start=1):
        block = study.BLOCKS[number]
        arrays = {name: results.words(record, block.array(name), block.n) for name in study.ARRAYS}
        for p, (word, keys) in enumerate(trials):
            s = arrays["TrialOrder"][p]
            first_right = keys[0] == keys[-1]
            first = arrays["FirstLatency"][s]
            correction = arrays["CorrectionLatency"][s]
            want.append({
                "block": str(number), "block_title": block.title, "block_order": str(order),
                "block_kind": "single-category" if number <= 4 else "single-target" if number <= 12 else "combined",
                "phase": "practice" if number in PRACTICE else "test",
                "trial": str(p), "stimulus": str(s), "word": word, "category": CATEGORY[study.CATEGORY_OF[word]],
                "correct_key": KEY_LETTER[keys[-1]], "first_key": KEY_LETTER[keys[0]],
                "first_correct": "1" if first_right else "0", "first_latency_ms": str(first),
                "correction_latency_ms": "" if first_right else str(correction),
                "latency_ms": str(first if first_right else correction),
                "onset_tick": str(arrays["OnsetTick"][s]),
            })
    if len(rows) != len(want):
        problems.append("trials.csv has %d rows for the %d trials sorted" % (len(rows), len(want)))
    for row, trial in zip(rows, want):
        where = "trials.csv block %s trial %s" % (trial["block"], trial["trial"])
        problems += check_keys(row, expected["condition"], where)
        wrong = {k: (row.get(k), v) for k, v in trial.items() if row.get(k) != v}
        if wrong:
            problems.append("%s: (got, expected) %s" % (where, wrong))
    return problems


# ---- the scores, recomputed from the trials ----

def pairings(condition):
    """(score, first pairing's practice and test block, second pairing's)."""
    muslim_on_d = 13 in study.IAT_ORDER[condition]
    combined = ((14, 18), (13, 17)) if muslim_on_d else ((15, 19), (16, 20))
    return [("combined", *combined), ("muslims", (5, 9), (6, 10)), ("norwegians", (7, 11), (8, 12))]


def d_score(latencies, first, second):
    """None when a block has no scored trial or the pooled SD is 0."""
    a, b = latencies.get(first, []), latencies.get(second, [])
    if not a or not b or len(a + b) < 2 or statistics.stdev(a + b) == 0:
        return None
    return (statistics.mean(b) - statistics.mean(a)) / statistics.stdev(a + b)


def check_scores(scores, participant, trial_rows):
    latencies, firsts, slow = {}, {}, {}
    for row in trial_rows:
        block = int(row["block"])
        if row["latency_ms"] and int(row["latency_ms"]) > SLOW_MS:
            slow[block] = slow.get(block, 0) + 1
        elif row["latency_ms"]:
            latencies.setdefault(block, []).append(int(row["latency_ms"]))
            firsts.setdefault(block, []).append(int(row["first_latency_ms"]))
    problems = check_keys(scores, participant["condition"], "scores.csv")
    all_used = all_fast = 0
    any_flagged = False  # a score's own fast flag, the rule the export applies by default
    for name, first, second in pairings(int(participant["condition"])):
        practice = d_score(latencies, first[0], second[0])
        test = d_score(latencies, first[1], second[1])
        if practice is None or test is None:  # every block was run to its end
            problems.append("%s: the run left a part of the score without trials" % name)
            continue
        blocks = (*first, *second)
        used = sum(len(latencies.get(b, [])) for b in blocks)
        dropped = sum(slow.get(b, 0) for b in blocks)
        fast = sum(1 for b in blocks for t in firsts.get(b, []) if t < FAST_MS)
        all_used, all_fast = all_used + used, all_fast + fast
        any_flagged = any_flagged or fast * 10 > used
        numbers = {"_d": (practice + test) / 2, "_d_practice": practice, "_d_test": test}
        for suffix, value in numbers.items():
            got = scores.get(name + suffix)
            if not got or abs(float(got) - value) > 1.5e-6:
                problems.append("scores.csv %s%s is %r, expected %.6f" % (name, suffix, got, value))
        counts = {"_trials_used": used, "_trials_slow": dropped, "_trials_missing": 0,
                  "_trials_fast": fast, "_fast_flag": int(fast * 10 > used), "_reason": ""}
        for suffix, value in counts.items():
            if scores.get(name + suffix) != str(value):
                problems.append("scores.csv %s%s is %r, expected %r" % (name, suffix, scores.get(name + suffix), value))
        for suffix in ("_d", "_reason"):
            if participant.get(name + suffix) != scores.get(name + suffix):
                problems.append("participants.csv %s%s is %r, scores.csv has %r" % (
                    name, suffix, participant.get(name + suffix), scores.get(name + suffix)))
    # scores.csv: the three IATs pooled; participants.csv: the rule in force,
    # by default per IAT (1 when one score's own flag is 1).
    pooled, per_iat = str(int(all_fast * 10 > all_used)), str(int(any_flagged))
    if scores.get("fast_flag") != pooled or participant.get("fast_flag") != per_iat:
        problems.append("fast_flag %r (scores.csv), %r (participants.csv), expected %s and %s" % (
            scores.get("fast_flag"), participant.get("fast_flag"), pooled, per_iat))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("run_dir")
    args = parser.parse_args()
    problems = check(args.build_dir, args.run_dir)
    if problems:
        sys.exit("the export of %s:\n  %s" % (args.run_dir, "\n  ".join(problems[:60])))
    print("the export holds every answer and every trial of %s" % args.run_dir)


if __name__ == "__main__":
    main()
