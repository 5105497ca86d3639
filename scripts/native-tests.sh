#!/usr/bin/env bash
# Builds the native test build (tests/native: the export and the study's
# Windows-free code under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs its tests, one at a time, since it runs beside the Wine tests:
#   scripts/native-tests.sh [BUILD_DIR]      (default: build-sanitize)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-sanitize}"
[ -f "$dir/CMakeCache.txt" ] || cmake -S "$root/tests/native" -B "$dir" >/dev/null
cmake --build "$dir" -j2 -- --no-print-directory
ctest --test-dir "$dir" --output-on-failure
