#!/usr/bin/env bash
# A private X display, Wine prefix and wineserver for running the programs
# and their tests. Source it, then call wine_session_start / wine_session_stop.
#
#   WINE_SESSION_DIR  where the prefix lives (default: build/wine)
#   SCREEN_SIZE       the virtual desktop's size (default: 1024x768)
#   DISPLAY           used as it is when set and USE_OWN_DISPLAY is not 1

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

wine_session_start() {
  local root="${WINE_SESSION_DIR:-$PWD/build/wine}"
  local size="${SCREEN_SIZE:-1024x768}"
  mkdir -p "$root"
  export WINEPREFIX="$root/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="

  WINE_SESSION_OWN_XVFB=""
  if [ -z "${DISPLAY:-}" ] || [ "${USE_OWN_DISPLAY:-0}" = 1 ]; then
    local n=$((90 + RANDOM % 400))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    WINE_SESSION_OWN_XVFB=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  # The prefix's default desktop is a virtual one of the wanted size, so a
  # plain "wine64 program.exe" runs inside it and its exit code comes back.
  local stamp="$WINEPREFIX/.desktop-size"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
  if [ "$(cat "$stamp" 2>/dev/null)" != "$size" ]; then
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f </dev/null >/dev/null 2>&1
    "$WINESERVER" -w
    echo "$size" >"$stamp"
  fi
  # A persistent server and the prefix's services, started with all streams
  # redirected so that no test process inherits them.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "${WINE_SESSION_OWN_XVFB:-}" ]; then
    kill "$WINE_SESSION_OWN_XVFB" 2>/dev/null || true
    wait "$WINE_SESSION_OWN_XVFB" 2>/dev/null || true
  fi
}
