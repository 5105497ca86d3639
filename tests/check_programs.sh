#!/usr/bin/env bash
# The programs must run on a bare Windows PC: they import only system DLLs and
# carry the manifest that declares DPI awareness and the supported Windows
# versions. EXTRA_SYSTEM_DLLS (e.g. "WINMM") allows further system DLLs;
# CONSOLE=1 checks a console program, which shows no window and so carries
# no such manifest, for its imports alone.
set -u
system_dlls="^(KERNEL32|USER32|GDI32|SHELL32|ole32|OLE32|msvcrt|ADVAPI32|COMDLG32${EXTRA_SYSTEM_DLLS:+|$EXTRA_SYSTEM_DLLS})\.dll$"
status=0
for program in "$@"; do
  while read -r dll; do
    if ! [[ "$dll" =~ $system_dlls ]]; then
      echo "FAIL: $(basename "$program") imports $dll"
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}')
  [ "${CONSOLE:-0}" = 1 ] && markers=() || markers=('<dpiAware' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a')
  for marker in "${markers[@]}"; do
    if ! grep -q -a -- "$marker" "$program"; then
      echo "FAIL: $(basename "$program") has no manifest entry $marker"
      status=1
    fi
  done
  [ $status -eq 0 ] && echo "ok: $(basename "$program")"
done
exit $status
