#!/usr/bin/env bash
# No shipped program carries the export's test seam: none holds the names of
# the variables that arm it. The test build, which does, is searched first,
# so a search that can no longer find them fails instead of passing.
#   tests/release/no-test-seam.sh TEST_BUILD PROGRAM...
set -u
[ $# -ge 2 ] || { echo "usage: $0 TEST_BUILD PROGRAM..."; exit 2; }
names=(IATSTUDY_EXPORT_FAULT IATSTUDY_EXPORT_FILE_SYSTEM)
test_build="$1"
shift
status=0
for name in "${names[@]}"; do
  if ! grep -qaF -- "$name" "$test_build"; then
    echo "FAIL: the test build $(basename "$test_build") does not hold $name: the search cannot see the seam"
    status=1
  fi
done
for program in "$@"; do
  [ -f "$program" ] || { echo "FAIL: no program $program"; status=1; continue; }
  found=0
  for name in "${names[@]}"; do
    if grep -qaF -- "$name" "$program"; then
      echo "FAIL: $(basename "$program") holds $name: it carries the export's test seam"
      found=1
    fi
  done
  [ $found -eq 0 ] && echo "ok: $(basename "$program") carries no test seam"
  status=$((status | found))
done
exit $status
