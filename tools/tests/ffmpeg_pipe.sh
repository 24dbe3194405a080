#!/usr/bin/env bash
# A real pipe: ffmpeg makes a short clip, its decoded frames go through `optifix stream`
# and back into ffmpeg (lossless), and the frames that come out equal `optifix apply` of
# the same decoded frames.
#   ffmpeg_pipe.sh <optifix> <work folder>
set -euo pipefail
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
size=96x64
filters=(--filter vignetting --set Amount=0.5 --set Power=0.72
         --filter "perspective distortion" --set Strength=46 --set XOffset=0.04)

ff -f lavfi -i "testsrc2=size=$size:rate=10:duration=0.5" -c:v mpeg4 -q:v 4 clip.mp4

# The pipe, as a user writes it.
ffmpeg -nostdin -hide_banner -loglevel error -i clip.mp4 -f rawvideo -pix_fmt bgr24 - |
  "$tool" stream "${filters[@]}" --size "$size" --format RGB24 2>stream.log |
  ff -f rawvideo -pix_fmt bgr24 -s "$size" -r 10 -i - -c:v ffv1 corrected.mkv
grep -q '^optifix stream: 5 frames of 96x64 RGB24 through Vignetting' stream.log || { cat stream.log; exit 1; }

# The same decoded frames one by one through `optifix apply`.
ff -i clip.mp4 -pix_fmt rgb24 "frame-%02d.png"
frames=(frame-*.png)
[ ${#frames[@]} -eq 5 ] || { echo "expected 5 frames, got ${#frames[@]}"; exit 1; }
for frame in "${frames[@]}"; do
  "$tool" apply "${filters[@]}" "$frame" "applied-${frame#frame-}"
done

ff -i corrected.mkv -f rawvideo -pix_fmt rgb24 piped.rgb
ff -i "applied-%02d.png" -f rawvideo -pix_fmt rgb24 applied.rgb
ff -i clip.mp4 -f rawvideo -pix_fmt rgb24 source.rgb
[ "$(stat -c %s piped.rgb)" -eq $((96 * 64 * 3 * 5)) ] || { echo "piped.rgb has the wrong size"; exit 1; }
cmp -s source.rgb piped.rgb && { echo "the stream left the frames unchanged"; exit 1; }
cmp piped.rgb applied.rgb
echo "ffmpeg pipe: 5 frames through optifix stream equal optifix apply"
