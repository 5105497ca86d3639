#!/usr/bin/env bash
# make dist twice, the second time from a build tree of its own at another
# path: both zips must be the same bytes and hold exactly the release's files,
# the programs stripped, free of build paths and of the export's test seam,
# with their checksums and version resources right.
#   tests/release/dist-test.sh BUILD_DIR READ_VERSION_EXE
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
reader="$2"
work="$build/dist-test"
second="$work/second-tree"
rm -rf "$work/a" "$work/b" "$work/unpacked"
mkdir -p "$work/a" "$work/b" "$work/unpacked"

"$root/scripts/make-dist.sh" "$build" "$work/a" >/dev/null
[ -f "$second/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$second" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
"$root/scripts/make-dist.sh" "$second" "$work/b" >/dev/null

zips=("$work"/a/*.zip)
[ ${#zips[@]} -eq 1 ] || { echo "FAIL: not one zip: ${zips[*]}"; exit 1; }
zip="${zips[0]}"
name="$(basename "$zip")"
source "$root/tests/release/expected-version.sh"
[ "$name" = "iatstudy-$version.zip" ] || { echo "FAIL: $name, expected iatstudy-$version.zip"; exit 1; }
cmp "$zip" "$work/b/$name" || { echo "FAIL: the two builds gave different zips"; exit 1; }

listed="$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")"
expected="$(printf '%s\n' SHA256SUMS data-dictionary.md iatstudy-check.exe iatstudy-export.exe \
  iatstudy-field.exe iatstudy-lab.exe lab-guide.html)"
[ "$listed" = "$expected" ] || { echo "FAIL: the zip holds:"; echo "$listed"; exit 1; }

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked"
(cd "$work/unpacked" && sha256sum --quiet -c SHA256SUMS) || { echo "FAIL: SHA256SUMS"; exit 1; }
[ "$(wc -l <"$work/unpacked/SHA256SUMS")" -eq 6 ] || { echo "FAIL: SHA256SUMS lists not six files"; exit 1; }
for program in "$work"/unpacked/*.exe; do
  if x86_64-w64-mingw32-objdump -h "$program" | grep -q '\.debug_'; then echo "FAIL: $program has debug sections"; exit 1; fi
  if [ -n "$(x86_64-w64-mingw32-nm "$program" 2>/dev/null)" ]; then echo "FAIL: $program has symbols"; exit 1; fi
  if grep -qaF -e "$root" -e "$build" "$program"; then echo "FAIL: $program holds a build path"; exit 1; fi
done
# The export's test build holds the seam the shipped programs must not.
cmake --build "$build" -j2 --target iatstudy-export-faults -- --no-print-directory >/dev/null
"$root/tests/release/no-test-seam.sh" "$build/iatstudy-export-faults.exe" "$work"/unpacked/*.exe
"$root/tests/release/version-resources.sh" "$reader" "$work/unpacked"
echo "ok: $name built twice, the same bytes"
