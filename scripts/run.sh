#!/usr/bin/env bash
# The main job: builds the Linux plug-in and the optifix tool, lists the plug-in's
# filters, and corrects the bundled pictures into build/demo/: the lens distortion of a
# chessboard photograph, and the vignetting of a chart darkened towards its corners.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh core tools
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target optifix_plugin optifix
# English names whatever the session's language (--filter and --set match these).
tool=(build/linux/optifix)
out=build/demo
mkdir -p "$out"

"${tool[@]}" filters --language en
echo

# Strength, XOffset and YOffset found by trying: the board's rows and columns of corners
# come out straight to 0.1 pixel (from up to 1 pixel).
"${tool[@]}" apply --language en \
  --filter "Perspective Distortion" --set Strength=46 --set XOffset=0.04 --set YOffset=0 \
  --save-state "$out/chessboard-state.txt" --compare "$out/chessboard-compare.png" \
  samples/chessboard-left01.png "$out/chessboard-corrected.png"

# The chart's corners are half as bright as its centre; corrected, its grey field is even
# to 2.5 %.
"${tool[@]}" chart --vignette 0.5 "$out/chart.png"
"${tool[@]}" apply --language en --filter Vignetting --set Amount=0.5 --set Power=0.72 \
  --compare "$out/chart-compare.png" "$out/chart.png" "$out/chart-corrected.png"

echo "Results in $out/:"
ls -1 "$out"
