#!/usr/bin/env bash
# Runs a saving test program (on Wine) with two small file systems mounted in
# the Wine prefix's drive C:, where the folder browser can select them: a
# read-only one, and one of 60 KiB that fills up after two results records.
# The program finds their Windows paths in IATSTUDY_TEST_READONLY_FOLDER and
# IATSTUDY_TEST_FULL_FOLDER, or the reason they are missing in
# IATSTUDY_TEST_NO_MOUNTS. Both are unmounted again whatever happens.
#
#   tests/save-mounts.sh program.exe [test arguments]
set -uo pipefail
source "$(dirname "$0")/desktop.sh"

prefix="${WINEPREFIX:-$HOME/.wine}"
name="iatstudy-save-mounts-$$"
root="$prefix/drive_c/$name"

cleanup() {
  for dir in "$root/readonly" "$root/full"; do
    if mountpoint -q "$dir" 2>/dev/null; then
      umount "$dir" 2>/dev/null || umount -l "$dir"
    fi
  done
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/readonly" "$root/full"
reason=""
if [ "$(id -u)" -ne 0 ]; then
  reason="mounting needs root"
elif ! out=$(mount -t tmpfs -o ro,size=64k tmpfs "$root/readonly" 2>&1); then
  reason="mount failed: $out"
elif ! out=$(mount -t tmpfs -o size=60k tmpfs "$root/full" 2>&1); then
  reason="mount failed: $out"
fi

if [ -z "$reason" ]; then
  export IATSTUDY_TEST_READONLY_FOLDER="C:\\$name\\readonly"
  export IATSTUDY_TEST_FULL_FOLDER="C:\\$name\\full"
else
  export IATSTUDY_TEST_NO_MOUNTS="$reason"
fi
"$(dirname "$0")/run-on-wine.sh" "$@"
