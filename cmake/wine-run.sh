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
# Wine takes the user's locale (resource language, number format) from LC_ALL; the tests
# expect English unless they ask for another.
: "${LC_ALL:=en_US.UTF-8}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL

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

# Wine's server and services outlive the program and would inherit its output, and CTest
# waits until every holder of a test's output has gone. So the program writes to files,
# and one server is started apart from it and kept for a while for the next program.
setsid wineserver -p30 </dev/null >/dev/null 2>&1 &
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" </dev/null >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit $status
