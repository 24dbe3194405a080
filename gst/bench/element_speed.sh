#!/usr/bin/env bash
# The elements' frame time against the plug-in's own through `optifix stream`, on the
# same 1080p frames in one run, and cameraundistort (OpenCV's remap) with a barrel
# calibration of about the same strength on them.
#   gst/bench/element_speed.sh [BUILD_DIR] [FRAMES] [ROUNDS]
# Each figure is the best of ROUNDS runs, the rounds interleaved so that the machine's
# load falls on every figure alike; a frame's time is the difference between a run over
# 2 x FRAMES frames and one over FRAMES, divided by FRAMES, which leaves out each
# program's start and the tables' first computation. Frames live in /dev/shm: no disk in
# the figures.
set -euo pipefail
build=$(realpath "${1:-build/linux}") frames=${2:-40} rounds=${3:-5}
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
measure() {  # KEY COMMAND... (with RAW in the command standing for the frames file)
  local key=$1 length t
  shift
  for length in 1 2; do
    t=$(microseconds "${@//RAW/$raw_base.$length.raw}")
    if [ -z "${best[$key/$length]:-}" ] || [ "$t" -lt "${best[$key/$length]}" ]; then best[$key/$length]=$t; fi
  done
}

pipeline() {  # FRAMES-FILE GST-FORMAT ELEMENT...
  local raw=$1 format=$2
  shift 2
  gst-launch-1.0 -q filesrc location="$raw" ! rawvideoparse width=$width height=$height format="$format" \
    framerate=30/1 ! "$@" fakesink sync=false
}

run_round() {  # THREADS
  local threads=$1
  for format in bgrx gray8; do
    raw_base=$work/$format
    local tool_format=RGB32
    [ $format = gray8 ] && tool_format=Y800
    local key=$format/$threads
    OPTIFIX_THREADS=$threads measure "$key/pipeline alone" pipeline RAW $format
    OPTIFIX_THREADS=$threads measure "$key/optifixdistortion" pipeline RAW $format optifixdistortion strength=46 !
    OPTIFIX_THREADS=$threads measure "$key/optifix stream" \
      sh -c "'$optifix' stream --filter 'Perspective Distortion' --size ${width}x$height --format $tool_format \
             --set Strength=46 <RAW >/dev/null 2>&1"
    OPTIFIX_THREADS=$threads measure "$key/optifixvignetting" pipeline RAW $format optifixvignetting amount=0.7 !
    OPTIFIX_THREADS=$threads measure "$key/optifix stream vignetting" \
      sh -c "'$optifix' stream --filter Vignetting --size ${width}x$height --format $tool_format \
             --set Amount=0.7 <RAW >/dev/null 2>&1"
    if [ -n "$have_undistort" ]; then
      OPENCV_FOR_THREADS_NUM=$threads measure "$key/cameraundistort" pipeline RAW $format cameraundistort settings="\"$undistort_settings\"" !
    fi
  done
}

for format in bgrx gray8; do
  name=BGRx
  [ $format = gray8 ] && name=GRAY8
  caps="video/x-raw,format=$name,width=$width,height=$height,framerate=30/1"
  gst-launch-1.0 -q videotestsrc num-buffers=$((2 * frames)) horizontal-speed=8 ! "$caps" \
    ! filesink location="$work/$format.2.raw"
  head -c $(($(stat -c %s "$work/$format.2.raw") / 2)) "$work/$format.2.raw" >"$work/$format.1.raw"
done
have_undistort=
gst-inspect-1.0 cameraundistort >/dev/null 2>&1 && have_undistort=yes

threads_all=$(nproc)
for ((r = 0; r < rounds; ++r)); do
  run_round "$threads_all"
  run_round 1
done

# The marginal time of a frame, in microseconds.
marginal() { echo $(((best[$1/2] - best[$1/1]) / frames)); }
per_frame() { awk -v t="$1" 'BEGIN { printf "%8.3f", t / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.3f", a / b }'; }
echo "1920x1080, $frames frames more against $frames, best of $rounds rounds; ms per frame"
for format in bgrx gray8; do
  for threads in "$threads_all" 1; do
    key=$format/$threads
    alone=$(marginal "$key/pipeline alone")
    echo
    name=BGRx
    [ $format = gray8 ] && name=GRAY8
    echo "$name, OPTIFIX_THREADS=$threads:"
    printf '  %-36s %s\n' "filesrc ! rawvideoparse ! fakesink" "$(per_frame "$alone")"
    for filter in distortion vignetting; do
      element=$(marginal "$key/optifix$filter")
      suffix=
      [ $filter = vignetting ] && suffix=" vignetting"
      stream=$(marginal "$key/optifix stream$suffix")
      printf '  %-36s %s\n' "... ! optifix$filter ! ..." "$(per_frame "$element")"
      printf '  %-36s %s\n' "optifix stream ($filter)" "$(per_frame "$stream")"
      printf '  %-36s %s\n' "  pipeline / optifix stream" "$(ratio "$element" "$stream")"
      printf '  %-36s %s\n' "  (pipeline - alone) / optifix stream" "$(ratio $((element - alone)) "$stream")"
    done
    if [ -n "$have_undistort" ]; then
      undistort=$(marginal "$key/cameraundistort")
      printf '  %-36s %s\n' "... ! cameraundistort ! ... (OpenCV)" "$(per_frame "$undistort")"
      printf '  %-36s %s\n' "  optifixdistortion / cameraundistort" "$(ratio "$(marginal "$key/optifixdistortion")" "$undistort")"
    fi
  done
done
