#!/usr/bin/env bash
# A real gst-launch-1.0 pipeline through each element writes PNGs equal, pixel for
# pixel, to `optifix apply` of the same frames.
#   pipeline.sh BUILD_DIR OPTIFIX WORK_DIR
# The distortion case runs BGRx frames, which the element hands the plug-in as B, G, R
# and a padding byte; both PNGs are written as RGB, which optifix apply hands the
# plug-in as R, G, B: the filters treat every colour byte alike, in three bytes a pixel
# as in four. The vignetting case runs grey frames.
set -euo pipefail
build=$1 optifix=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
export GST_PLUGIN_PATH=$build GST_REGISTRY_1_0=$work/registry.bin LANGUAGE=en LC_ALL=C
unset OPTIFIX_PLUGIN_FILE
fail() { echo "FAIL: $*" >&2; exit 1; }
frames=30

# Every PNG of a folder, decoded, as one raw file; as RGBA, whose rows have no padding
# (pngdec's buffers pad grey rows of odd widths with whatever their pool held).
decode() {  # FOLDER RAW
  gst-launch-1.0 -q multifilesrc location="$1/%02d.png" index=0 stop-index=$((frames - 1)) caps=image/png,framerate=30/1 \
    ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! filesink location="$2"
}

check() {  # NAME SOURCE-CAPS ELEMENT PNG-FORMAT FILTER SETTINGS...
  local name=$1 caps=$2 element=$3 png=$4 filter=$5
  shift 5
  local dir=$work/$name
  mkdir -p "$dir/element" "$dir/input" "$dir/tool"
  local source="videotestsrc num-buffers=$frames horizontal-speed=8 ! $caps"
  gst-launch-1.0 -q $source ! $element ! videoconvert ! video/x-raw,format=$png ! pngenc \
    ! multifilesink location="$dir/element/%02d.png"
  gst-launch-1.0 -q $source ! videoconvert ! video/x-raw,format=$png ! pngenc \
    ! multifilesink location="$dir/input/%02d.png"
  local count
  count=$(find "$dir/element" -name '*.png' | wc -l)
  [ "$count" = "$frames" ] || fail "$name: $count PNGs from the pipeline, expected $frames"
  local settings=()
  for s in "$@"; do settings+=(--set "$s"); done
  for f in "$dir"/input/*.png; do
    "$optifix" apply --filter "$filter" "${settings[@]}" "$f" "$dir/tool/$(basename "$f")" >/dev/null
  done
  decode "$dir/element" "$dir/element.raw"
  decode "$dir/tool" "$dir/tool.raw"
  decode "$dir/input" "$dir/input.raw"
  [ -s "$dir/element.raw" ] || fail "$name: nothing decoded"
  cmp -s "$dir/element.raw" "$dir/tool.raw" || fail "$name: the pipeline's PNGs differ from optifix apply's ($dir)"
  ! cmp -s "$dir/element.raw" "$dir/input.raw" || fail "$name: the pipeline left the frames unchanged"
  echo "$name: $frames PNGs of the pipeline equal optifix apply's"
}

check distortion "video/x-raw,format=BGRx,width=1280,height=720" "optifixdistortion strength=46" RGB \
  "Perspective Distortion" Strength=46
check vignetting "video/x-raw,format=GRAY8,width=385,height=289" \
  "optifixvignetting amount=0.8 power=1.4 outer-offset=0.2" GRAY8 Vignetting Amount=0.8 Power=1.4 "Outer Offset=0.2"
