#!/usr/bin/env bash
# Builds the native test build (tests/native: the export and the study's
# Windows-free code under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs its tests, one at a time:
#   scripts/native-tests.sh [BUILD_DIR]              builds, then runs every test
#   scripts/native-tests.sh BUILD_DIR build          builds only
#   scripts/native-tests.sh BUILD_DIR share K N      runs the K-th of N shares of
#                                                    the tests (K = 1..N), built before
# make check and make test build it as one CTest test and run its shares as
# others, side by side (tests/cmake/native.cmake). BUILD_DIR defaults to
# build-sanitize.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-sanitize}"
step="${2:-all}"
jobs="$(nproc 2>/dev/null || echo 2)"

build() {
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$root/tests/native" -B "$dir" >/dev/null
  cmake --build "$dir" -j"$jobs" -- --no-print-directory
}

case "$step" in
  all) build; ctest --test-dir "$dir" --output-on-failure ;;
  build) build ;;
  share)
    share="${3:?share K N}" shares="${4:?share K N}"
    # -I start,end,stride: every N-th test from the K-th on.
    ctest --test-dir "$dir" --output-on-failure -I "$share,,$shares" ;;
  *) echo "usage: $0 [BUILD_DIR] [build | share K N]" >&2; exit 2 ;;
esac
