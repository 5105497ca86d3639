#!/usr/bin/env bash
# Times how the native iatstudy-export reads and matches session logs: for
# each size, a results file of that many light records with one session log
# each beside it (bench/session_log_inputs.py), exported with hyperfine, and
# writes a Markdown table to build-native/log-matching.md. A measurement, not
# a test; it fails only when a record does not get its log.
#
#   bench/log-matching.sh                     the current build-native/iatstudy-export
#   BASELINE_REV=<git revision> bench/log-matching.sh
#                                             and, beside it, the tool of that revision,
#                                             up to BASELINE_MOST_LOGS logs (default 4000:
#                                             a tool that compares every pair of logs takes
#                                             minutes beyond)
#   RUNS=3                                    timed runs per case (after one warm-up)
#   LOGS="1000 4000 10000"                    the sizes
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$root/build-native"
work="$native/log-matching"
runs="${RUNS:-3}"
sizes="${LOGS:-1000 4000 10000}"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 2; }
make -C "$root" --no-print-directory native >/dev/null
declare -a tools=("current=$native/iatstudy-export")
if [ -n "${BASELINE_REV:-}" ]; then
  tools=("$BASELINE_REV=$("$root/bench/baseline-tool.sh" "$BASELINE_REV")" "${tools[@]}")
fi

table="$native/log-matching.md"
{
  echo "| Records and logs | Tool | Wall time, mean ± SD | User | System | Records with their log |"
  echo "|---:|---|---:|---:|---:|---:|"
} >"$table"
for logs in $sizes; do
  input="$work/logs-$logs"
  [ -f "$input/results.bin" ] || python3 "$root/bench/session_log_inputs.py" "$input" "$logs"
  for entry in "${tools[@]}"; do
    name="${entry%%=*}" tool="${entry#*=}"
    if [ "$name" != current ] && [ "$logs" -gt "${BASELINE_MOST_LOGS:-4000}" ]; then continue; fi
    rm -rf "$work/out" && mkdir -p "$work/out"
    # The first run (hyperfine's warm-up) leaves the set the figures below read.
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/$name-$logs.json" \
      "$tool -o $work/out $input/results.bin" >/dev/null 2>&1
    matched=$(python3 - "$work/out/participants.csv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8-sig")))
print(sum(1 for row in rows if row["session_log"]), "of", len(rows))
PY
)
    [ "${matched%% *}" = "$logs" ] || { echo "$name: only $matched records got their log" >&2; exit 1; }
    python3 - "$work/$name-$logs.json" "$logs" "$name" "$matched" >>"$table" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"| {int(sys.argv[2]):,} | {sys.argv[3]} | {r['mean']:.2f} s ± {r['stddev']:.2f} s | {r['user']:.2f} s"
      f" | {r['system']:.2f} s | {sys.argv[4]} |")
PY
  done
done
rm -rf "$work/out"
cat "$table"
