#!/usr/bin/env bash
# Builds iatstudy-export (native, Release) as it was at a git revision, from
# that revision's own sources in a folder of its own, and prints the tool's
# path. A second call finds it built.
#
#   bench/baseline-tool.sh REV        -> build-native/baseline-REV/iatstudy-export
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:?usage: bench/baseline-tool.sh REV}"
base="$root/build-native/baseline-$rev"
if [ ! -x "$base/iatstudy-export" ]; then
  rm -rf "$base.src" && mkdir -p "$base.src"
  git -C "$root" archive "$rev" src tests cmake | tar -x -C "$base.src"
  cmake -S "$base.src/src/export" -B "$base" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$base" -j2 --target iatstudy-export >/dev/null
fi
echo "$base/iatstudy-export"
