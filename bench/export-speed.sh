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
#   OPTIONS=--report                        options given to every tool (e.g. every output)
#   RECORDS="10000"                         the sizes timed (default 1000 and 10000)
#
# After the export of the largest size, the current tool's --verify of that
# set is timed beside reading the set's files once (cat): with the files in
# the system's cache, and with them dropped from it before each run (dd's
# nocache, which drops these files alone), so that both read the disk.
# --verify reads every output and computes its SHA-256.
#
# Wall time counts the final flush of the outputs to the disk (the tool waits
# for it before putting the files in place); on a shared machine it also
# counts waiting for a processor, so user + system time is given as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$root/build-native"
work="$native/export-speed"
runs="${RUNS:-5}"
options="${OPTIONS:-}"
sizes="${RECORDS:-1000 10000}"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }
make -C "$root" --no-print-directory native >/dev/null
mkdir -p "$work/out"

declare -a tools=("current=$native/iatstudy-export")
if [ -n "${BASELINE_REV:-}" ]; then
  tools=("$BASELINE_REV=$("$root/bench/baseline-tool.sh" "$BASELINE_REV")" "${tools[@]}")
fi

# Two cases: an export into an empty folder, and one that replaces the
# earlier set of the same export (the old files' space is freed in the run).
table="$native/export-speed.md"
{
  [ -n "$options" ] && echo "Options: \`$options\`" && echo
  echo "| Records | Input | Output folder | Tool | Wall time, mean ± SD | User | System | Peak memory |"
  echo "|---:|---:|---|---|---:|---:|---:|---:|"
} >"$table"
for records in $sizes; do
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
        "$tool $options -o $work/out $input" >/dev/null 2>&1
      peak=$(/usr/bin/time -f %M "$tool" $options -o "$work/out" "$input" 2>&1 >/dev/null | tail -1)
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

# --verify of the set the current tool wrote last, beside one reading of its files.
"$native/iatstudy-export" $options -o "$work/out" "$input" >/dev/null 2>&1
set_mb=$(( $(cat "$work/out"/* | wc -c) / 1000000 ))
hyperfine --warmup 1 --runs "$runs" --export-json "$work/verify-cached.json" \
  "cat $work/out/* >/dev/null" "$native/iatstudy-export --verify $work/out" >/dev/null 2>&1
drop="for f in $work/out/*; do dd if=\$f iflag=nocache count=0 status=none; done"
hyperfine --runs "$runs" --prepare "$drop" --export-json "$work/verify-disk.json" \
  "cat $work/out/* >/dev/null" "$native/iatstudy-export --verify $work/out" >/dev/null 2>&1
python3 - "$work/verify-cached.json" "$work/verify-disk.json" "$set_mb" >>"$table" <<'PY'
import json, sys
print(f"\n| The set ({sys.argv[3]} MB) | Files | Wall time, mean ± SD | User | System |")
print("|---|---|---:|---:|---:|")
for path, where in ((sys.argv[1], "in the cache"), (sys.argv[2], "read from the disk")):
    reading, verify = json.load(open(path))["results"]
    for name, r in (("read once (cat)", reading), ("iatstudy-export --verify", verify)):
        print(f"| {name} | {where} | {r['mean']:.2f} s ± {r['stddev']:.2f} s | {r['user']:.2f} s | {r['system']:.2f} s |")
PY
rm -rf "$work/out"
cat "$table"
