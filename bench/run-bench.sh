#!/usr/bin/env bash
# make bench: measures how close iatstudy-lab.exe comes to the limits of its
# own timing design, on Wine in a private Xvfb, and writes a Markdown table
# to build/bench.md. A benchmark, not a test: it asserts nothing about speed;
# it fails only when the run itself breaks (a screen that never comes, a key
# that is not taken). Takes about 6 minutes, most of it the study's own
# delays between IAT trials.
#
#   BENCH_TRIALS   IAT words to sort before the remaining blocks are skipped
#                  (default 330: the four practice blocks and five of 48)
#   BENCH_BUILDS   builds of every screen in the screen-build figure (default 5)
#   BENCH_STARTS   timed starts of the program (default 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/${BUILD_DIR:-build}"
out="$build_dir/bench"
trials="${BENCH_TRIALS:-330}"
builds="${BENCH_BUILDS:-5}"
starts="${BENCH_STARTS:-10}"
condition=1

export WINE_SESSION_DIR="$build_dir/wine-bench"
export SCREEN_SIZE=1024x768
source "$root/scripts/wine-session.sh"

for f in iatstudy-lab.exe iatstudy-field.exe iatstudy-export.exe tests/bench_driver.exe tests/bench_screens.exe; do
  [ -f "$build_dir/$f" ] || { echo "missing $build_dir/$f: run make build first" >&2; exit 2; }
done

# The Wine path of a file under the build tree (drive Z: is the Linux root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A Windows console program's output without its carriage returns.
wine_run() { "$WINE64" "$@" | tr -d '\r'; }

rm -rf "$out"
mkdir -p "$out/run" "$out/starts"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

wine_session_start
trap wine_session_stop EXIT
program="$(winpath "$build_dir/iatstudy-lab.exe")"
driver="$build_dir/tests/bench_driver.exe"

echo "bench: $starts starts of iatstudy-lab.exe" >&2
wine_run "$driver" startup "$program" "$(winpath "$out/starts")" "$starts" >"$out/startup.txt"
echo "bench: one run of condition $condition, sorting $trials IAT words (a few minutes)" >&2
wine_run "$driver" run "$program" "$(winpath "$out/run")" "$condition" "$trials" "$(winpath "$out/run/drive.log")" \
  >"$out/run.txt"
wine_run "$driver" report "$(winpath "$out/run/results.bin")" "$(winpath "$out/run/drive.log")" >"$out/report.txt"
echo "bench: every screen of the content built $builds times" >&2
wine_run "$build_dir/tests/bench_screens.exe" "$builds" >"$out/screens.txt"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

size_row() {
  local file="$build_dir/$1" stripped="$out/$1.stripped"
  x86_64-w64-mingw32-strip -o "$stripped" "$file"
  printf '| Size of %s: as built / without symbols | 1 | %s KiB / %s KiB | — | — | — | — |\n' "$1" \
    $(( $(stat -c %s "$file") / 1024 )) $(( $(stat -c %s "$stripped") / 1024 ))
  rm -f "$stripped"
}

rows() { grep -h '^|' "$@" || true; }
notes() { grep -h '^note: ' "$@" | sed 's/^note: /- /' || true; }

{
  echo "## Timing and footprint of iatstudy-lab.exe"
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(/usr/lib/wine/wine64 --version 2>/dev/null), Xvfb at ${SCREEN_SIZE},"
  echo "$(nproc) CPU cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load average $load_before before and $load_after after."
  echo
  echo "| Figure | n | Median | 95th pct. | Max | Limit | Max / limit |"
  echo "|---|---:|---:|---:|---:|---|---:|"
  rows "$out/report.txt" | grep -v '^| Peak\|^| Private'
  rows "$out/screens.txt"
  rows "$out/startup.txt"
  size_row iatstudy-lab.exe
  size_row iatstudy-field.exe
  size_row iatstudy-export.exe
  rows "$out/report.txt" | grep '^| Peak\|^| Private'
  echo
  notes "$out/run.txt" "$out/report.txt" "$out/screens.txt"
} >"$build_dir/bench.md"
cat "$build_dir/bench.md"
