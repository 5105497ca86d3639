#!/usr/bin/env python3
"""The signs of every D and every correlation against a simulated truth:
make_results.py gives its made-up participants a preference for Norwegians
and says in TRUTH which sign each D and each index takes with it. The
export of those records must give every D's mean that sign and every
correlation of a D with an index the product of the two signs; and the data
dictionary's direction of each index and score must say the same.

    known_truth.py --export build-native/iatstudy-export --out DIR
"""
import argparse
import csv
import math
import os
import re
import subprocess
import sys
from statistics import NormalDist

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_results  # noqa: E402  (the simulated truth)

SCORES = ("combined", "muslims", "norwegians")


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def direction_in_words(text):
    """+1 when a phrase of the dictionary says higher (or positive) is in favour of Norwegians, -1 when of
    Muslims: the first group the phrase names after "higher =" or "positive" decides; the tea campaign and
    the days for tea are with a Muslim family."""
    match = re.search(r"(?:higher =|positive =|^)(.*)", text)
    words = match.group(1).lower()
    found = [(words.find(word), sign) for word, sign in
             (("norwegian", +1), ("muslim", -1), ("tea", -1)) if word in words]
    if not found:
        return 0
    return min(found)[1]


def dictionary_directions(path):
    """The direction of each index (its table's last column) and each score (the sign table)."""
    directions = {}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    indices = text[text.index("### Explicit and behavioural indices"):text.index("### Analysed or left out")]
    for line in indices.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[0].startswith("`") and "=" in cells[2]:
            directions[cells[0].strip("`")] = direction_in_words(cells[2][cells[2].index(";") + 1:]
                                                                 if ";" in cells[2] else cells[2])
    signs = text[text.index("### The pairings and the sign of each score"):text.index("## psychometrics.csv")]
    for line in signs.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 4 and cells[0].strip("`") in SCORES:
            directions[cells[0].strip("`") + "_d"] = direction_in_words(cells[3])
    return directions


def check_rules(out, statistics):
    """The minimum of trials and the fast rule per IAT against the participants make_results made so: the
    short block's score leaves its record out for too few trials (and no other record), fast_flag in
    participants.csv is the per-IAT flag of any score, and the flow counts each rule."""
    failures = []
    scores = read_csv(os.path.join(out, "scores.csv"))
    participants = read_csv(os.path.join(out, "participants.csv"))
    shorts = 0
    for number, (score_row, person) in enumerate(zip(scores, participants)):
        short = make_results.short_block(number)
        last_block = make_results.study.IAT_ORDER[int(score_row["condition"])][-1]
        for score in SCORES:
            reason = score_row[score + "_exclusion_reason"]
            too_few = "too few trials" in reason
            expected = "too few trials: block %d has %d of 48, under 50 %%" % (last_block, make_results.SHORT_TRIALS)
            uses_last = expected in reason
            if too_few and not (short and uses_last):
                failures.append("participant %d: %s left out for too few trials: %s" % (number, score, reason))
            if short and uses_last:
                shorts += 1
        flagged = any(score_row[s + "_fast_flag"] == "1" and score_row[s + "_d"] != "" for s in SCORES)
        if person["fast_flag"] != ("1" if flagged else "0"):
            failures.append("participant %d: fast_flag %s, the per-IAT flags say %d" % (number, person["fast_flag"],
                                                                                       flagged))
        if make_results.fast_errors(number) and score_row["combined_d"] != "":
            if score_row["combined_fast_flag"] != "1" or person["fast_flag"] != "1":
                failures.append("participant %d, fast in the combined blocks, is not flagged" % number)
    expected_shorts = sum(1 for n in range(len(scores)) if make_results.short_block(n))
    if shorts != expected_shorts:
        failures.append("%d scores left out for the short block, %d participants have one" % (shorts, expected_shorts))
    for score in SCORES:
        with_d = int(statistics[(score, "flow_with_d")]["value"])
        enough = int(statistics[(score, "flow_enough_trials")]["value"])
        too_few = sum(1 for row in scores if "too few trials" in row[score + "_exclusion_reason"]
                      and "run did not end" not in row[score + "_exclusion_reason"])
        if with_d - enough != too_few:
            failures.append("%s: flow drops %d for too few trials, scores.csv names %d" % (score, with_d - enough,
                                                                                           too_few))
    return failures


def check_new_statistics(statistics, truth):
    """dz's interval, the p of every correlation, the correlations among the three D and the two-item scale's
    Spearman-Brown coefficient, against the simulated truth's signs and against each other."""
    failures = []
    normal = NormalDist()
    for score in SCORES:
        dz = statistics[(score, "dz")]
        low, high, value = float(dz["ci_low"]), float(dz["ci_high"]), float(dz["value"])
        if not (low < value < high) or low * truth[score + "_d"] <= 0:
            failures.append("%s: dz %s [%s, %s] does not hold the truth's sign %+d"
                            % (score, value, low, high, truth[score + "_d"]))
    for (score, statistic), row in statistics.items():
        if not statistic.startswith("p_") or statistic == "p_vs_zero":
            continue
        r_row = statistics[(score, statistic[2:])]
        r, n, p = float(r_row["value"]), int(r_row["n"]), float(row["value"])
        # For n over 100 the t test of r is the normal one to within 0.01.
        expected = 2 * (1 - normal.cdf(abs(r) * math.sqrt((n - 2) / (1 - r * r))))
        if row["n"] != r_row["n"] or abs(p - expected) > 0.01:
            failures.append("%s/%s: p %s, r %s over n %d gives about %.4f" % (score, statistic, p, r, n, expected))
    for a, b in (("combined", "muslims"), ("combined", "norwegians"), ("muslims", "norwegians")):
        row = statistics.get((a, "d_r_" + b))
        sign = truth[a + "_d"] * truth[b + "_d"]
        if row is None or row["value"] == "" or float(row["value"]) * sign <= 0:
            failures.append("%s_d with %s_d: r %s, the truth's sign is %+d" % (a, b, row and row["value"], sign))
        elif float(statistics[(a, "p_d_r_" + b)]["value"]) >= 0.05:
            failures.append("%s_d with %s_d: r %s is not significant" % (a, b, row["value"]))
    two = statistics.get(("", "items_thermo_relative_sb"))
    r = statistics.get(("", "items_thermo_relative_r"))
    if two is None or r is None or float(r["value"]) <= 0 or \
            abs(float(two["value"]) - 2 * float(r["value"]) / (1 + float(r["value"]))) > 1e-5:
        failures.append("the two-item scale's Spearman-Brown %s does not follow from r %s"
                        % (two and two["value"], r and r["value"]))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--export", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--participants", type=int, default=240)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    results = os.path.join(args.out, "results.bin")
    subprocess.run([sys.executable, os.path.join(HERE, "make_results.py"), results,
                    "--participants", str(args.participants), "--seed", "7"], check=True)
    subprocess.run([args.export, "-o", args.out, results], check=True, stdout=subprocess.DEVNULL)

    truth = make_results.TRUTH
    failures = []
    header = next(csv.reader(open(os.path.join(args.out, "participants.csv"), encoding="utf-8")))
    indices = header[header.index("fast_flag") + 1:header.index("analysed")]
    for index in indices:
        if index not in truth:
            failures.append("participants.csv's index %s has no sign in make_results.TRUTH" % index)
    statistics = {(row["score"], row["statistic"]): row for row in read_csv(os.path.join(args.out,
                                                                                         "psychometrics.csv"))}
    correlations = 0
    for score in SCORES:
        d = truth[score + "_d"]
        mean = statistics[(score, "mean_d")]
        if mean["value"] == "" or float(mean["value"]) * d <= 0:
            failures.append("%s: mean D %s, the simulated truth's sign is %+d" % (score, mean["value"], d))
        for index in indices:
            row = statistics.get((score, "r_" + index))
            expected = d * truth.get(index, 0)
            if row is None or row["value"] == "":
                failures.append("%s: no r with %s" % (score, index))
            elif float(row["value"]) * expected <= 0:
                failures.append("%s: r with %s is %s, the simulated truth's sign is %+d"
                                % (score, index, row["value"], expected))
            else:
                correlations += 1
    failures += check_rules(args.out, statistics)
    failures += check_new_statistics(statistics, truth)
    documented = dictionary_directions(os.path.join(HERE, "..", "..", "docs", "data-dictionary.md"))
    for name, sign in truth.items():
        if documented.get(name) != sign:
            failures.append("the data dictionary's direction of %s reads as %s, the formula gives %+d"
                            % (name, documented.get(name), sign))
    print("known truth: %d D means and %d correlations with the expected sign, %d directions documented"
          % (len(SCORES), correlations, len(documented)))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
