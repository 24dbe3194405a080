#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix (build/wine-prefix
# unless WINEPREFIX is set), creating the prefix on first use. The toolchain files make
# this the emulator of every cross-compiled test, so CTest needs no further set-up.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wine-prefix}"
: "${WINEDEBUG:=-all}"
# No Mono or Gecko: nothing here needs .NET or HTML, and their install dialogs would block.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ ! -f "$WINEPREFIX/.optifix-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Tests start in parallel: one creates the prefix, the others wait for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.optifix-ready" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.optifix-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
