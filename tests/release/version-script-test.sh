#!/usr/bin/env bash
# cmake/write-version.cmake on small repositories of its own: no tag, a v tag,
# commits after it, changes not committed, and no git at all.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
script="$root/cmake/write-version.cmake"
cmake="$(command -v cmake)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# version commit numbers [PATH for cmake]
expect() {
  local out="$work/out"
  rm -rf "$out"
  PATH="${5:-$PATH}" "$cmake" -DSOURCE_DIR="$work/repo" -DOUTPUT_DIR="$out" -P "$script" >/dev/null
  local header
  header="$(cat "$out/iatstudy_version.h")"
  for line in "#define IATSTUDY_VERSION \"$1\"" "#define IATSTUDY_COMMIT \"$2\"" \
              "#define IATSTUDY_VERSION_NUMBERS $3" "#define IATSTUDY_PRODUCT_VERSION \"$1 (commit $2)\""; do
    grep -qxF -- "$line" <<<"$header" || { echo "FAIL ($4): no '$line' in:"; echo "$header"; status=1; }
  done
  [ "$(cat "$out/iatstudy_version.txt")" = "$1" ] || { echo "FAIL ($4): iatstudy_version.txt"; status=1; }
}

mkdir -p "$work/repo"
cd "$work/repo"
git init -q .
git config user.email test@example.org
git config user.name test
echo a >file
git add file
git commit -qm one
head="$(git rev-parse HEAD)"
expect "$(git rev-parse --short HEAD)" "$head" "0,0,0,0" "no tag"
git tag -a v1.2.3 -m release
expect "1.2.3" "$head" "1,2,3,0" "on the tag"
echo b >file
expect "1.2.3-dirty" "$head" "1,2,3,0" "changes not committed"
git commit -qam two
git commit -q --allow-empty -m three
expect "1.2.3-2-g$(git rev-parse --short HEAD)" "$(git rev-parse HEAD)" "1,2,3,2" "two commits after the tag"
expect "unknown" "unknown" "0,0,0,0" "no git" "/nonexistent"
rm -rf .git
expect "unknown" "unknown" "0,0,0,0" "not a git clone"

# An unchanged version leaves the header alone, so nothing is rebuilt.
git init -q . && git add file && git commit -qm one
"$cmake" -DSOURCE_DIR="$work/repo" -DOUTPUT_DIR="$work/keep" -P "$script"
touch -d '2001-01-01' "$work/keep/iatstudy_version.h"
"$cmake" -DSOURCE_DIR="$work/repo" -DOUTPUT_DIR="$work/keep" -P "$script"
[ "$(stat -c %Y "$work/keep/iatstudy_version.h")" = "$(date -d 2001-01-01 +%s)" ] ||
  { echo "FAIL: an unchanged version rewrote the header"; status=1; }

# With a VERSION file: its version, marked as a build between releases
# unless the commit carries the release's tag.
rm -rf "$work/repo" && mkdir -p "$work/repo" && cd "$work/repo"
git init -q . && git config user.email test@example.org && git config user.name test
printf '1.1.0\n' >VERSION
git add VERSION && git commit -qm one
head="$(git rev-parse HEAD)"
expect "1.1.0-dev+${head:0:7}" "$head" "1,1,0,0" "VERSION, no tag"
echo b >VERSION.notes && git add VERSION.notes && echo c >VERSION.notes
expect "1.1.0-dev+${head:0:7}-dirty" "$head" "1,1,0,0" "VERSION, no tag, changes not committed"
git commit -qam two && head="$(git rev-parse HEAD)"
git tag -a v1.1.0 -m release
expect "1.1.0" "$head" "1,1,0,0" "VERSION, on its tag"
printf '1.2.0\n' >VERSION && git commit -qam three && git commit -q --allow-empty -m four
head="$(git rev-parse HEAD)"
expect "1.2.0-dev+${head:0:7}" "$head" "1,2,0,2" "VERSION, two commits after the last tag"
expect "1.2.0-dev" "unknown" "1,2,0,0" "VERSION, no git" "/nonexistent"
printf 'one point two\n' >VERSION
expect "1.1.0-2-g$(git rev-parse --short HEAD)-dirty" "$head" "1,1,0,2" "VERSION without a version"

[ $status -eq 0 ] && echo "ok: the version from VERSION and git describe, with and without tags and git"
exit $status
