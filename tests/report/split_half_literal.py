#!/usr/bin/env python3
"""The permutation split-half as the standard procedure states it, written
apart from the export's own code: every split halves every block of every
participant anew at random, each half's D is the mean of its practice and
test parts' D, the split's r over the participants is Spearman-Brown
corrected, and the estimate is the mean over the splits. The scored
latencies come from an export's trials.csv and scores.csv.

    split_half_literal.py EXPORT_DIR estimate [--splits S] [--seed N] [--score combined]
        the literal estimate, the SD of the splits' values and the Monte
        Carlo SD of the mean over S independent splits (SD / sqrt(S))
    split_half_literal.py EXPORT_DIR seeds --runs R [--splits S]
        the SD of the estimate over R seeds (to see that it is SD / sqrt(S))
    split_half_literal.py EXPORT_DIR bootstrap [--resamples B] [--splits-per-resample M]
        a bootstrap 95 % percentile interval: B resamples of the participants
        (drawn with replacement, n of n), each evaluated as the mean over M
        splits of its own
    split_half_literal.py EXPORT_DIR latencies OUT
        the scored latencies, one line per participant and score, for
        bench/permutation-seeds.sh
    split_half_literal.py DIR check --export build-native/iatstudy-export
        the test: 40 made-up participants (make_results.py) exported into
        DIR; each score's permutation_sb and its bootstrap interval in
        psychometrics.csv against this file's own computation, within what
        the two computations' random draws can make them differ

Standard library only.
"""
import argparse
import csv
import math
import os
import random
import statistics
import subprocess
import sys

SCORES = ("combined", "muslims", "norwegians")
SLOW_LIMIT_MS = 10000
# The blocks of each score: first practice, first test, second practice,
# second test. The combined score's first pairing is the one of blocks 14
# and 15 (Norwegian with pleasant), its second that of 13 and 16.
FIXED_BLOCKS = {"muslims": (5, 9, 6, 10), "norwegians": (7, 11, 8, 12)}


def combined_blocks(blocks_done):
    first = next(b for b in (14, 15) if b in blocks_done)
    second = next(b for b in (13, 16) if b in blocks_done)
    return (first, first + 4, second, second + 4)


def scored_latencies(folder):
    """{score: [participant's four lists of scored latencies]} for the analysed participants, in export order."""
    analysed = {}
    with open(f"{folder}/scores.csv", newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            analysed[row["participant"]] = {s for s in SCORES if row[f"{s}_analysed"] == "1"}
    trials = {}
    with open(f"{folder}/trials.csv", newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            blocks = trials.setdefault(row["participant"], {})
            latencies = blocks.setdefault(int(row["block"]), [])
            if row["latency_ms"] != "" and int(row["latency_ms"]) <= SLOW_LIMIT_MS:
                latencies.append(int(row["latency_ms"]))
    out = {s: [] for s in SCORES}
    for participant, scores in analysed.items():
        blocks = trials.get(participant, {})
        for score in SCORES:
            if score not in scores:
                continue
            which = FIXED_BLOCKS.get(score) or combined_blocks(blocks)
            out[score].append([blocks.get(b, []) for b in which])
    return out


def part_d(first, second):
    """(mean of second - mean of first) / SD of both together; None when it does not exist."""
    both = first + second
    if len(both) < 2:
        return None
    mean = sum(both) / len(both)
    variance = sum((t - mean) ** 2 for t in both) / (len(both) - 1)
    if variance <= 1e-6:
        return None
    return (sum(second) / len(second) - sum(first) / len(first)) / math.sqrt(variance)


def halve(block, rng):
    """A random halving: half the trials, and for an odd count a coin says which half has the extra one."""
    order = block[:]
    rng.shuffle(order)
    k = len(order) // 2 if rng.random() < 0.5 else len(order) - len(order) // 2
    return order[:k], order[k:]


def split_halves(person, rng):
    """One split of a participant: (x, y), the D of each half; None when a half has no D."""
    halves = [halve(block, rng) for block in person]
    d = []
    for h in (0, 1):
        practice = part_d(halves[0][h], halves[2][h])
        test = part_d(halves[1][h], halves[3][h])
        if practice is None or test is None:
            return None
        d.append((practice + test) / 2)
    return d[0], d[1]


def corrected_r(pairs):
    """Spearman-Brown corrected Pearson r of (x, y) pairs; None when r does not exist or is -1."""
    n = len(pairs)
    if n < 3:
        return None
    mx = sum(p[0] for p in pairs) / n
    my = sum(p[1] for p in pairs) / n
    sxx = sum((p[0] - mx) ** 2 for p in pairs)
    syy = sum((p[1] - my) ** 2 for p in pairs)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in pairs)
    if sxx <= 1e-12 or syy <= 1e-12:
        return None
    r = max(-1.0, min(1.0, sxy / math.sqrt(sxx * syy)))
    return None if r <= -1 else 2 * r / (1 + r)


def entering(people):
    """Those with two scored trials in every block, as the export takes them."""
    return [p for p in people if min(len(b) for b in p) >= 2]


def split_table(people, splits, rng):
    """table[s][i]: participant i's halves' D in split s (or None)."""
    return [[split_halves(p, rng) for p in people] for _ in range(splits)]


def split_values(table):
    values = []
    for row in table:
        sb = corrected_r([pair for pair in row if pair is not None])
        if sb is not None:
            values.append(sb)
    return values


def literal_estimate(people, splits, seed):
    values = split_values(split_table(people, splits, random.Random(seed)))
    return statistics.fmean(values), statistics.stdev(values)


def quantile(sorted_values, p):
    """R's default (type 7) quantile, as the export computes its percentiles."""
    h = (len(sorted_values) - 1) * p
    below = math.floor(h)
    if below + 1 >= len(sorted_values):
        return sorted_values[-1]
    return sorted_values[below] + (h - below) * (sorted_values[below + 1] - sorted_values[below])


def bootstrap_interval(people, resamples, per_resample, seed, pool_splits=1000):
    """The mean over the splits and a 95 % percentile interval from resamples of the participants, each the
    mean over its own per_resample splits (drawn from pool_splits literal splits)."""
    rng = random.Random(seed)
    table = split_table(people, pool_splits, rng)
    estimate = statistics.fmean(split_values(table))
    n = len(people)
    replicates = []
    for _ in range(resamples):
        chosen = [rng.randrange(n) for _ in range(n)]
        values = []
        for s in rng.sample(range(pool_splits), per_resample):
            row = table[s]
            sb = corrected_r([row[i] for i in chosen if row[i] is not None])
            if sb is not None:
                values.append(sb)
        if values:
            replicates.append(statistics.fmean(values))
    replicates.sort()
    return estimate, quantile(replicates, 0.025), quantile(replicates, 0.975)


# How far the export's values and this file's may lie apart: both draw at
# random, so each value has a Monte Carlo SD, measured over seeds on this
# fixture (docs/export-speed.md, "The permutation split-half's precision"):
# the estimate 0.001 in the export (512 halvings paired) and 0.0009 here
# (1,000 splits); the interval's lower end up to 0.011 in the export and
# 0.004 here, its upper end 0.002 and 0.0015, with the export's upper end
# about 0.003 higher on average (its Poisson counts and the ten splits
# each resample rests on). About four times the SD of the difference; the
# splits' 2.5th percentile in place of the interval's lower end (0.82
# against 0.75 here) lies outside it.
TOLERANCE = {"estimate": 0.006, "ci_low": 0.05, "ci_high": 0.012}


def check(folder, export):
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    results = os.path.join(folder, "results.bin")
    subprocess.run([sys.executable, os.path.join(here, "make_results.py"), results, "--participants", "40"],
                   check=True, stdout=subprocess.DEVNULL)
    for name in os.listdir(folder):
        if name != "results.bin":
            os.remove(os.path.join(folder, name))
    subprocess.run([export, "-o", folder, results], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exported = {}
    with open(os.path.join(folder, "psychometrics.csv"), newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            exported[row["score"] + "/" + row["statistic"]] = row
    latencies = scored_latencies(folder)
    failures = []
    for score in SCORES:
        people = entering(latencies[score])
        row = exported[score + "/permutation_sb"]
        if int(row["n"]) != len(people):
            failures.append(f"{score}: n {row['n']}, here {len(people)}")
            continue
        estimate, low, high = bootstrap_interval(people, 1000, 50, seed=1)
        for what, mine in (("estimate", estimate), ("ci_low", low), ("ci_high", high)):
            theirs = float(row["value" if what == "estimate" else what])
            verdict = "ok" if abs(theirs - mine) <= TOLERANCE[what] else "FAILED"
            print(f"{verdict:6} {score} {what}: export {theirs:.4f}, here {mine:.4f} (within {TOLERANCE[what]})")
            if verdict != "ok":
                failures.append(f"{score} {what}")
        # The splits' range is not the interval: it has rows of its own.
        spread = (float(exported[score + "/permutation_sb_split_p2_5"]["value"]),
                  float(exported[score + "/permutation_sb_split_p97_5"]["value"]))
        if not spread[0] < estimate < spread[1]:
            failures.append(f"{score}: the splits' percentiles {spread} do not surround the estimate")
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("what", choices=("estimate", "seeds", "bootstrap", "latencies", "check"))
    parser.add_argument("--export", help="the native iatstudy-export (check)")
    parser.add_argument("out", nargs="?")
    parser.add_argument("--score", default="combined", choices=SCORES)
    parser.add_argument("--splits", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--resamples", type=int, default=1000)
    parser.add_argument("--splits-per-resample", type=int, default=50)
    args = parser.parse_args()
    if args.what == "check":
        return check(args.folder, args.export)
    latencies = scored_latencies(args.folder)
    people = entering(latencies[args.score])
    if args.what == "latencies":
        with open(args.out, "w", encoding="utf-8") as f:
            for score_number, score in enumerate(SCORES):
                for person in latencies[score]:
                    blocks = [" ".join(map(str, b)) for b in person]
                    f.write(f"{score_number} " + " | ".join(blocks) + "\n")
    elif args.what == "estimate":
        mean, sd = literal_estimate(people, args.splits, args.seed)
        print(f"{args.score} n={len(people)} splits={args.splits} estimate={mean:.6f} "
              f"sd_of_splits={sd:.6f} monte_carlo_sd={sd / math.sqrt(args.splits):.6f}")
    elif args.what == "seeds":
        runs = [literal_estimate(people, args.splits, args.seed + k) for k in range(args.runs)]
        means = [m for m, _ in runs]
        predicted = statistics.fmean(sd for _, sd in runs) / math.sqrt(args.splits)
        print(f"{args.score} n={len(people)} splits={args.splits} runs={args.runs} "
              f"mean={statistics.fmean(means):.6f} sd_over_seeds={statistics.stdev(means):.6f} "
              f"sd_of_splits/sqrt(splits)={predicted:.6f}")
    else:
        estimate, low, high = bootstrap_interval(people, args.resamples, args.splits_per_resample, args.seed)
        print(f"{args.score} n={len(people)} estimate={estimate:.6f} ci_low={low:.6f} ci_high={high:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
