#!/usr/bin/env bash
# The elements' frame time against the plug-in's own through `optifix stream`, on the
# same 1080p frames in one run, and cameraundistort (OpenCV's remap) with a barrel
# calibration of about the same strength on them.
#   gst/bench/element_speed.sh [BUILD_DIR] [FRAMES] [ROUNDS]
# Each figure is the best of ROUNDS runs, the rounds interleaved so that the machine's
# load falls on every figure alike. Frames live in /dev/shm: no disk in the figures.
set -euo pipefail
build=$(realpath "${1:-build/linux}") frames=${2:-60} rounds=${3:-5}
optifix=$build/optifix
work=$(mktemp -d /dev/shm/optifix-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$build GST_REGISTRY_1_0=$work/registry.bin LANGUAGE=en LC_ALL=C
unset OPTIFIX_PLUGIN_FILE

width=1920 height=1080
# A barrel correction for cameraundistort: focal length about the half-diagonal.
undistort_settings='%YAML:1.0
cameraMatrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 1100., 0., 960., 0., 1100., 540., 0., 0., 1. ]
distCoeffs: !!opencv-matrix
   rows: 5
   cols: 1
   dt: d
   data: [ -0.25, 0., 0., 0., 0. ]
'

microseconds() {  # COMMAND...: wall time of one run
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

declare -A best
measure() {  # KEY COMMAND...
  local key=$1 t
  shift
  t=$(microseconds "$@")
  if [ -z "${best[$key]:-}" ] || [ "$t" -lt "${best[$key]}" ]; then best[$key]=$t; fi
}

pipeline() {  # RAW GST-FORMAT ELEMENT...
  local raw=$1 format=$2
  shift 2
  gst-launch-1.0 -q filesrc location="$raw" ! rawvideoparse width=$width height=$height format="$format" \
    framerate=30/1 ! "$@" fakesink sync=false
}

run_round() {  # THREADS
  local threads=$1
  for format in bgrx gray8; do
    local raw=$work/$format.raw tool_format=RGB32
    [ $format = gray8 ] && tool_format=Y800
    local key=$format/$threads
    OPTIFIX_THREADS=$threads measure "$key/pipeline alone" pipeline "$raw" $format
    OPTIFIX_THREADS=$threads measure "$key/optifixdistortion" pipeline "$raw" $format optifixdistortion strength=46 !
    OPTIFIX_THREADS=$threads measure "$key/optifix stream" \
      sh -c "'$optifix' stream --filter 'Perspective Distortion' --size ${width}x$height --format $tool_format \
             --set Strength=46 <'$raw' >/dev/null 2>&1"
    OPTIFIX_THREADS=$threads measure "$key/optifixvignetting" pipeline "$raw" $format optifixvignetting amount=0.7 !
    OPTIFIX_THREADS=$threads measure "$key/optifix stream vignetting" \
      sh -c "'$optifix' stream --filter Vignetting --size ${width}x$height --format $tool_format \
             --set Amount=0.7 <'$raw' >/dev/null 2>&1"
    if [ -n "$have_undistort" ]; then
      OPENCV_FOR_THREADS_NUM=$threads measure "$key/cameraundistort" pipeline "$raw" $format cameraundistort settings="\"$undistort_settings\"" !
    fi
  done
}

for format in bgrx gray8; do
  name=BGRx
  [ $format = gray8 ] && name=GRAY8
  caps="video/x-raw,format=$name,width=$width,height=$height,framerate=30/1"
  gst-launch-1.0 -q videotestsrc num-buffers="$frames" horizontal-speed=8 ! "$caps" ! filesink location="$work/$format.raw"
done
have_undistort=
gst-inspect-1.0 cameraundistort >/dev/null 2>&1 && have_undistort=yes

threads_all=$(nproc)
for ((r = 0; r < rounds; ++r)); do
  run_round "$threads_all"
  run_round 1
done

per_frame() { awk -v t="$1" -v n="$frames" 'BEGIN { printf "%8.2f", t / n / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.3f", a / b }'; }
echo "1920x1080, $frames frames, best of $rounds rounds; ms per frame; threads of the plug-in's pool"
for format in bgrx gray8; do
  for threads in "$threads_all" 1; do
    key=$format/$threads
    alone=${best[$key/pipeline alone]}
    echo
    name=BGRx
    [ $format = gray8 ] && name=GRAY8
    echo "$name, $threads thread(s):"
    printf '  %-36s %s\n' "filesrc ! rawvideoparse ! fakesink" "$(per_frame "$alone")"
    for filter in distortion vignetting; do
      element=${best[$key/optifix$filter]}
      suffix=
      [ $filter = vignetting ] && suffix=" vignetting"
      stream=${best[$key/optifix stream$suffix]}
      printf '  %-36s %s\n' "... ! optifix$filter ! ..." "$(per_frame "$element")"
      printf '  %-36s %s\n' "optifix stream ($filter)" "$(per_frame "$stream")"
      printf '  %-36s %s\n' "  pipeline / optifix stream" "$(ratio "$element" "$stream")"
      printf '  %-36s %s\n' "  (pipeline - alone) / optifix stream" "$(ratio $((element - alone)) "$stream")"
    done
    if [ -n "$have_undistort" ]; then
      undistort=${best[$key/cameraundistort]}
      printf '  %-36s %s\n' "... ! cameraundistort ! ... (OpenCV)" "$(per_frame "$undistort")"
      printf '  %-36s %s\n' "  optifixdistortion / cameraundistort" "$(ratio "${best[$key/optifixdistortion]}" "$undistort")"
    fi
  done
done
