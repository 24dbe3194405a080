#!/usr/bin/env bash
# Installs the Debian packages a task needs when they are missing.
#   scripts/ensure-deps.sh core|windows|bench|qemu|tools|ffmpeg|fuzz|valgrind|gstreamer|lensfun|metadata|package ...
# As root it runs apt-get; otherwise it prints the one line to run and fails.
set -euo pipefail

packages=()
need_i386=0
for group in "$@"; do
  case "$group" in
    core) packages+=(cmake make g++ libgtest-dev libgmock-dev googletest) ;;
    windows)
      packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
                 wine wine64 wine32:i386 fonts-wine xvfb xauth imagemagick googletest)
      need_i386=1 ;;
    bench) packages+=(cmake make g++ libbenchmark-dev libopencv-dev linux-perf valgrind) ;;
    qemu) packages+=(qemu-user) ;;
    tools) packages+=(libpng-dev libjpeg62-turbo-dev libopencv-dev) ;;  # OpenCV: optifix calibrate
    ffmpeg) packages+=(ffmpeg) ;;  # the tool's pipe test
    fuzz) packages+=(clang libclang-rt-14-dev llvm) ;;  # libFuzzer, the sanitizers' runtimes, the symbolizer
    valgrind) packages+=(valgrind) ;;
    # The GStreamer bridge: headers, gst-launch-1.0 and gst-inspect-1.0, the elements its
    # tests and pipelines use, and OpenCV's undistortion element to compare with.
    gstreamer) packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
                          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-opencv) ;;
    lensfun) packages+=(liblensfun-dev liblensfun-data-v1) ;;  # lens profiles and their database
    metadata) packages+=(libimage-exiftool-perl) ;;  # reads back the metadata the tool keeps
    package) packages+=(dpkg-dev fakeroot file zip unzip man-db lintian) ;;  # CPack's .deb and .zip, dpkg-shlibdeps, Debian's checks
    *) echo "ensure-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  if [ $need_i386 -eq 1 ]; then
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  else
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  fi
  exit 1
fi

if [ $need_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
