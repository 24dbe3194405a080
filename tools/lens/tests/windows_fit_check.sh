#!/bin/sh
# What optifix fit finds on the Linux plug-in file holds for a Windows one: the state
# text it saves for an OpenCV calibration, loaded by the Windows file under Wine (as a
# host does: loadState, then Process), corrects the bundled chessboard photograph to the
# same bytes as the Linux file.
#   tools/lens/tests/windows_fit_check.sh build/linux build/win64|build/win32
set -eu
native=$1 windows=$2
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plugin=$(ls "$windows"/Optifix_*.ftf)
cat >"$work/camera.yml" <<'YAML'
%YAML:1.0
---
image_width: 640
image_height: 480
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 530., 0., 322., 0., 530., 238., 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 5
   cols: 1
   dt: d
   data: [ -0.28, 0.09, 0.0, 0.0, -0.01 ]
YAML
"$native/optifix" fit --language en --opencv "$work/camera.yml" --save-state "$work/state.txt"
convert "$root/samples/chessboard-left01.png" -depth 8 gray:"$work/photo.raw"
"$root/cmake/wine-run.sh" "$windows/optifix_state_frame.exe" "$plugin" "$work/state.txt" 640 480 \
  "$work/photo.raw" "$work/windows.raw"
"$native/optifix" stream --language en --filter "Perspective Distortion" --state "$work/state.txt" --size 640x480 \
  --format Y800 <"$work/photo.raw" >"$work/linux.raw"
differing=$(cmp -l "$work/windows.raw" "$work/linux.raw" | wc -l)
echo "$(basename "$plugin") under Wine against the Linux file, at the fitted state: $differing of 307200 bytes differ"
[ "$differing" -eq 0 ]
