#!/usr/bin/env bash
# Every program's version resource, read back through Windows' version API
# (read_version.exe on Wine), and the --version of the console programs,
# carry this commit's version:
#   tests/release/version-resources.sh READ_VERSION_EXE FOLDER_WITH_PROGRAMS
#   tests/release/version-resources.sh --native NATIVE_EXPORT_PROGRAM
set -uo pipefail
source "$(dirname "$0")/expected-version.sh"
wine64=/usr/lib/wine/wine64
status=0

fail() { echo "FAIL: $*"; status=1; }

expect_version_output() {  # program-name output
  local expected="$1 (iatstudy) $version"$'\n'"commit $commit"
  [ "$2" = "$expected" ] || fail "$1 --version printed:"$'\n'"$2"$'\n'"expected:"$'\n'"$expected"
}

if [ "$1" = --native ]; then
  expect_version_output iatstudy-export "$("$2" --version)"
  [ $status -eq 0 ] && echo "ok: native iatstudy-export --version: $version"
  exit $status
fi

reader="$1"
folder="$2"
declare -A descriptions=()
for program in iatstudy-lab iatstudy-field iatstudy-export iatstudy-check; do
  file="$folder/$program.exe"
  resource="$("$wine64" "$reader" "$file" 2>&1 | tr -d '\r')"
  for line in "ProductName=iatstudy" "FileVersion=$version" "ProductVersion=$version (commit $commit)" \
              "Commit=$commit" "OriginalFilename=$program.exe" "FixedFileVersion=$numbers" \
              "FixedProductVersion=$numbers"; do
    grep -qxF -- "$line" <<<"$resource" || fail "$program: no \"$line\" in its version resource:"$'\n'"$resource"
  done
  description="$(sed -n 's/^FileDescription=//p' <<<"$resource")"
  [ -n "$description" ] || fail "$program: no FileDescription"
  [ -z "${descriptions[$description]:-}" ] || fail "$program: the same FileDescription as ${descriptions[$description]}"
  descriptions[$description]=$program
done
for program in iatstudy-export iatstudy-check; do
  expect_version_output "$program" "$("$wine64" "$folder/$program.exe" --version 2>&1 | tr -d '\r')"
done
if [ $status -eq 0 ]; then
  echo "ok: version $version, commit $commit in $folder"
else
  echo "(programs built before the last commit or change carry its version: build again, then test)"
fi
exit $status
