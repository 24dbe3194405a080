#!/bin/sh
# Runs a Windows program under Wine on an X display, set up for the dialog tests:
#   run-on-display.sh <wine-run.sh> <program> [arguments...]
# The display is $OPTIFIX_DISPLAY when it is set (scripts/test.sh starts one for the whole
# run), else a virtual display of its own for this one program: never the user's own
# display, where the tests' keys and clicks would land in other windows.
set -eu
wine_run=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

display_pid=""
DISPLAY=${OPTIFIX_DISPLAY:-}
if [ -z "$DISPLAY" ]; then
  started=$("$here/virtual-display.sh")
  DISPLAY=${started% *}
  display_pid=${started#* }
fi
export DISPLAY
trap '[ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true' EXIT

# A prefix of its own, beside the other tests' one: Wine's desktop takes its display
# driver from the first program its server runs, and the other tests run without a
# display. The prefix also keeps the German run's locale away from them.
WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$wine_run")/.." && pwd)/build/wine-prefix}-dialogs
export WINEPREFIX

# Without a window manager Wine draws the frames and captions itself (unmanaged,
# decorated by Wine): this program's X11 driver settings in the prefix.
"$wine_run" regedit /S "$here/x11-driver.reg"

# Wine's own Tahoma (its MS Shell Dlg) and Marlett (the caption buttons' glyphs), so the
# dialogs look as on Windows; where they are missing Wine falls back to other fonts.
prefix=$WINEPREFIX
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  if [ -f "/usr/share/wine/fonts/$font" ] && [ ! -f "$prefix/drive_c/windows/Fonts/$font" ]; then
    cp "/usr/share/wine/fonts/$font" "$prefix/drive_c/windows/Fonts/"
  fi
done

status=0
"$wine_run" "$@" || status=$?
exit $status
