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
    # Xvfb picks a free display number itself and writes it once it listens,
    # so sessions started at the same moment never take the same one.
    local number="$root/.display"
    rm -f "$number"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    WINE_SESSION_OWN_XVFB=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$number")"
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
