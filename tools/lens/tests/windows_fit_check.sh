#!/bin/sh
# What optifix fit finds on the Linux plug-in file holds for a Windows one: the state
# text it saves for an OpenCV calibration (the distortion filter's and the Lens Profile
# filter's), loaded by the Windows file under Wine (as a
# host does: loadState, then Process), corrects the bundled chessboard photograph to the
# same bytes as the Linux file.
#   windows_fit_check.sh OPTIFIX WINDOWS_TOOL PLUGIN EMULATOR PHOTO
# OPTIFIX: the Linux build's tool; WINDOWS_TOOL: optifix_state_frame.exe; PLUGIN: the
# Windows plug-in file; EMULATOR: the Wine runner; PHOTO: a 640 x 480 PNG.
set -eu
optifix=$1 windows_tool=$2 plugin=$3 emulator=$4 photo=$5
[ -x "$optifix" ] || { echo "no Linux tool at $optifix: build the linux preset first" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing (scripts/ensure-deps.sh windows)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
convert "$photo" -depth 8 gray:"$work/photo.raw"
# Each filter fit sets, named by a parameter only it has.
for pair in distortion:Strength profile:K1; do
  filter=${pair%%:*} parameter=${pair#*:}
  "$optifix" fit --language en --opencv "$work/camera.yml" --filter "$filter" --save-state "$work/state.txt" --force
  # A setting that corrects nothing would make the check empty.
  grep -q "^$parameter\$" "$work/state.txt" || { echo "the $filter state sets no $parameter" >&2; exit 1; }
  env LC_ALL=en_US.UTF-8 "$emulator" "$windows_tool" "$plugin" "$work/state.txt" 640 480 "$work/photo.raw" \
    "$work/windows.raw" "$parameter"
  "$optifix" stream --language en --filter "$filter" --state "$work/state.txt" --size 640x480 --format Y800 \
    <"$work/photo.raw" >"$work/linux.raw"
  if cmp -s "$work/photo.raw" "$work/linux.raw"; then
    echo "the fitted $filter state leaves the photograph as it was" >&2
    exit 1
  fi
  [ "$(wc -c <"$work/windows.raw")" -eq 307200 ] || { echo "the Windows file wrote $(wc -c <"$work/windows.raw") bytes" >&2; exit 1; }
  differing=$(cmp -l "$work/windows.raw" "$work/linux.raw" | wc -l)
  echo "$(basename "$plugin") under Wine against the Linux file, at the fitted $filter state: $differing of 307200 bytes differ"
  [ "$differing" -eq 0 ]
done
