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
import os
import re
import subprocess
import sys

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
