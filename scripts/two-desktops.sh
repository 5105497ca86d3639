#!/usr/bin/env bash
# Runs a command inside two private Wine sessions (display, prefix, server):
# the first is the command's own, as with scripts/with-wine.sh; the second's
# display and prefix are passed on in IATSTUDY_DESKTOP_2_DISPLAY and
# IATSTUDY_DESKTOP_2_PREFIX, for the tests CTest gives desktop 2
# (tests/desktop.sh). Both are stopped at the end.
#   WINE_SESSION_DIR=build/wine-test scripts/two-desktops.sh ctest ...
# The second session lives beside the first, in WINE_SESSION_DIR-2.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != "--second-started" ]; then
  first="${WINE_SESSION_DIR:-$PWD/build/wine}"
  # with-wine.sh starts the second session and runs this script again in it,
  # which notes the second session's display and prefix and starts the first.
  WINE_SESSION_DIR="$first-2" exec "$here/with-wine.sh" "$0" --second-started "$first" "$@"
fi
first="$2"
shift 2
export IATSTUDY_DESKTOP_2_DISPLAY="$DISPLAY" IATSTUDY_DESKTOP_2_PREFIX="$WINEPREFIX"
WINE_SESSION_DIR="$first" exec "$here/with-wine.sh" "$@"
