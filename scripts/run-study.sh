#!/usr/bin/env bash
# Starts iatstudy-lab.exe (or BUILD=field) in a Wine virtual desktop of SIZE
# on $DISPLAY, or on a private Xvfb when there is no display. The working
# folder is runs/, where results.bin and results.txt land.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/wine-session.sh"
build_dir="$root/${BUILD_DIR:-build}"
program="$build_dir/iatstudy-${BUILD:-lab}.exe"
export SCREEN_SIZE="${SIZE:-1024x768}"
export WINE_SESSION_DIR="$build_dir/wine-run"

wine_session_start
trap wine_session_stop EXIT
if [ -n "$WINE_SESSION_OWN_XVFB" ]; then
  echo "No display: the study runs on a private Xvfb display $DISPLAY."
  echo "Look at the screen with:  DISPLAY=$DISPLAY import -window root screen.png"
  echo "Click with:               DISPLAY=$DISPLAY xdotool mousemove X Y click 1"
fi
mkdir -p "$root/runs"
cd "$root/runs"
echo "Starting $(basename "$program") at $SCREEN_SIZE; results go to $root/runs"
"$WINE64" "$program"
code=$?
echo "The program ended with exit code $code."
exit $code
