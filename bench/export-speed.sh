#!/usr/bin/env bash
# Times iatstudy-export (the native build) on generated results files of
# 1,000 and 10,000 whole runs, with hyperfine, and writes a Markdown table to
# build-native/export-speed.md. A measurement, not a test.
#
#   bench/export-speed.sh                   the current build-native/iatstudy-export
#   BASELINE_REV=<git revision> bench/export-speed.sh
#                                           and, side by side, the tool of that
#                                           revision (built into build-native/baseline-REV)
#   RUNS=5                                  timed runs per case (after one warm-up)
#
# Wall time counts the final flush of the outputs to the disk (the tool waits
# for it before putting the files in place); on a shared machine it also
# counts waiting for a processor, so user + system time is given as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$root/build-native"
work="$native/export-speed"
runs="${RUNS:-5}"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }
make -C "$root" --no-print-directory native >/dev/null
mkdir -p "$work/out"

declare -a tools=("current=$native/iatstudy-export")
if [ -n "${BASELINE_REV:-}" ]; then
  base="$native/baseline-$BASELINE_REV"
  if [ ! -x "$base/iatstudy-export" ]; then
    rm -rf "$base.src" && mkdir -p "$base.src"
    git -C "$root" archive "$BASELINE_REV" src tests cmake | tar -x -C "$base.src"
    cmake -S "$base.src/src/export" -B "$base" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base" -j2 --target iatstudy-export >/dev/null
  fi
  tools=("$BASELINE_REV=$base/iatstudy-export" "${tools[@]}")
fi

# Two cases: an export into an empty folder, and one that replaces the
# earlier set of the same export (the old files' space is freed in the run).
table="$native/export-speed.md"
{
  echo "| Records | Input | Output folder | Tool | Wall time, mean ± SD | User | System | Peak memory |"
  echo "|---:|---:|---|---|---:|---:|---:|---:|"
} >"$table"
for records in 1000 10000; do
  input="$work/results-$records.bin"
  [ -f "$input" ] || python3 "$root/bench/export_inputs.py" "$input" "$records"
  size=$(( $(stat -c %s "$input") / 1000000 ))
  for folder in empty earlier; do
    prepare="true"
    [ "$folder" = empty ] && prepare="rm -f $work/out/participants.csv $work/out/trials.csv $work/out/scores.csv $work/out/psychometrics.csv $work/out/report.html $work/out/manifest.txt"
    for entry in "${tools[@]}"; do
      name="${entry%%=*}" tool="${entry#*=}"
      json="$work/$name-$records-$folder.json"
      hyperfine --warmup 1 --runs "$runs" --prepare "$prepare" --export-json "$json" \
        "$tool -o $work/out $input" >/dev/null 2>&1
      peak=$(/usr/bin/time -f %M "$tool" -o "$work/out" "$input" 2>&1 >/dev/null | tail -1)
      python3 - "$json" "$records" "$size" "$folder" "$name" "$peak" >>"$table" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
folder = {"empty": "empty", "earlier": "earlier set replaced"}[sys.argv[4]]
print(f"| {int(sys.argv[2]):,} | {sys.argv[3]} MB | {folder} | {sys.argv[5]} | {r['mean']:.2f} s ± {r['stddev']:.2f} s"
      f" | {r['user']:.2f} s | {r['system']:.2f} s | {int(sys.argv[6]) / 1024:.1f} MiB |")
PY
    done
  done
done
rm -rf "$work/out"
cat "$table"
