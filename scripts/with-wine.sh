#!/usr/bin/env bash
# Runs a command inside a private display and Wine session, then stops
# everything it started: scripts/with-wine.sh ctest --test-dir build
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-session.sh"
USE_OWN_DISPLAY="${USE_OWN_DISPLAY:-1}"
wine_session_start
trap wine_session_stop EXIT
"$@"
