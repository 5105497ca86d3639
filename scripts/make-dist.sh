#!/usr/bin/env bash
# Packs a release: OUT_DIR/iatstudy-<version>.zip with the four programs
# (stripped), the lab guide, the data dictionary and SHA256SUMS. The version
# is the build's (VERSION and git, see cmake/write-version.cmake): 1.2.3 on
# the commit tagged v1.2.3, 1.2.3-dev+<commit> on any other. Two runs on
# the same commit give the same bytes: the programs carry the commit's date
# instead of the time of linking or stripping, the zip's entries are sorted
# and dated from the commit (SOURCE_DATE_EPOCH).
#
#   scripts/make-dist.sh [BUILD_DIR] [OUT_DIR]     (make dist)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/dist}"
programs=(iatstudy-lab iatstudy-field iatstudy-export iatstudy-check)
documents=(lab-guide.html data-dictionary.md)

cmake --build "$build" -j2 --target "${programs[@]}" -- --no-print-directory >/dev/null
version="$(cat "$build/generated/iatstudy_version.txt")"
case "$version" in
  *-dirty) echo "make-dist: the working tree has uncommitted changes; the package is $version" >&2 ;;
  unknown) echo "make-dist: no git version; the package is named unknown" >&2 ;;
  *-dev*) echo "make-dist: the commit carries no release tag; the package is $version" >&2 ;;
esac

# The commit's date: strip writes it into the programs' PE header, the zip
# dates its entries with it.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"

stage="$build/dist-stage"
rm -rf "$stage"
mkdir -p "$stage" "$out"
files=()
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/$program.exe"
  files+=("$program.exe")
done
for document in "${documents[@]}"; do
  cp "$root/docs/$document" "$stage/"
  files+=("$document")
done
(cd "$stage" && sha256sum "${files[@]}" >SHA256SUMS)

zip="$out/iatstudy-$version.zip"
python3 "$root/scripts/reproducible_zip.py" "$zip" "$SOURCE_DATE_EPOCH" "$stage" "${files[@]}" SHA256SUMS
echo "$zip"
