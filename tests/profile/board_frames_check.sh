#!/bin/sh
# The boards of optifix_profile_board_tests straightened by a Windows plug-in file under
# Wine, as a host does (loadState of the filter's saved state, then Process): the same
# bytes as the Linux file's, so that file's straightness figures are the Windows one's.
#   board_frames_check.sh NATIVE_TEST WINDOWS_TOOL PLUGIN EMULATOR
# NATIVE_TEST: the Linux build's optifix_profile_board_tests; WINDOWS_TOOL:
# optifix_state_frame.exe; PLUGIN: the Windows plug-in file; EMULATOR: the Wine runner.
set -eu
native_test=$1 windows_tool=$2 plugin=$3 emulator=$4
[ -x "$native_test" ] || { echo "no Linux test at $native_test: build the linux preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OPTIFIX_BOARD_FRAMES=$work LC_ALL=C "$native_test"
checked=0
while read -r name width height; do
  grep -q '^K1$' "$work/$name.state.txt" || { echo "$name: the state sets no K1" >&2; exit 1; }
  env LC_ALL=en_US.UTF-8 "$emulator" "$windows_tool" "$plugin" "$work/$name.state.txt" "$width" "$height" \
    "$work/$name.photo.raw" "$work/$name.windows.raw" K1
  if cmp -s "$work/$name.photo.raw" "$work/$name.linux.raw"; then
    echo "$name: the Linux file left the photograph as it was" >&2
    exit 1
  fi
  cmp "$work/$name.linux.raw" "$work/$name.windows.raw" || { echo "$name: the Windows file's board differs" >&2; exit 1; }
  checked=$((checked + 1))
done <"$work/frames.txt"
[ "$checked" -gt 0 ] || { echo "the Linux test kept no boards" >&2; exit 1; }
echo "$(basename "$plugin") under Wine: $checked boards straightened to the Linux file's bytes"
