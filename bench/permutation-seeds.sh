#!/usr/bin/env bash
# How much the export's permutation split-half and its bootstrap interval
# vary with the seed, on the report's made-up participants
# (tests/report/make_results.py): N participants, exported, their scored
# latencies read back by tests/report/split_half_literal.py and run through
# the export's own PermutationSplitHalves with SEEDS other seeds. Compare
# the SD over seeds with split_half_literal.py's Monte Carlo SD of 5,000
# independent splits. A measurement, not a test.
#
#   N=40 SEEDS=30 bench/permutation-seeds.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${N:-40}" seeds="${SEEDS:-30}"
work="$root/build-native/permutation-seeds"
mkdir -p "$work/out-$n"
make -C "$root" --no-print-directory native >/dev/null
python3 "$root/tests/report/make_results.py" "$work/results-$n.bin" --participants "$n" >/dev/null
"$root/build-native/iatstudy-export" -o "$work/out-$n" "$work/results-$n.bin" >/dev/null 2>&1 || true
python3 "$root/tests/report/split_half_literal.py" "$work/out-$n" latencies "$work/latencies-$n.txt"
g++ -std=c++20 -O2 -Wall -Wextra -pthread -I "$root/src" -o "$work/permutation-seeds" \
  "$root/bench/permutation_seeds.cpp" "$root/src/export/analysis/permutation_split_half.cpp" \
  "$root/src/export/analysis/statistics.cpp"
"$work/permutation-seeds" "$work/latencies-$n.txt" "$seeds"
