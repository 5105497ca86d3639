#!/usr/bin/env bash
# Runs a participant command; when it fails, runs it once more. The last line
# counts the runs, so a pass that needed a second run is never silent:
#   e2e: passed on the 1st run
#   e2e: passed on the 2nd run (1 retry)
#   e2e: failed on both runs (1 retry)
# make test prints these lines whether the test passed or not.
set -u
"$@" && { echo "e2e: passed on the 1st run"; exit 0; }
echo "e2e: the 1st run failed; running it once more"
"$@" && { echo "e2e: passed on the 2nd run (1 retry)"; exit 0; }
echo "e2e: failed on both runs (1 retry)"
exit 1
