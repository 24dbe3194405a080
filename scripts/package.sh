#!/usr/bin/env bash
# Builds the release packages into build/packages/, each with its SHA-256 sum beside it:
#   optifix_VERSION_amd64.deb     the tool, the Linux plug-in file, the GStreamer plug-in
#                                 (when it is built), the manual page, the bash
#                                 completion, README and licence (preset linux)
#   Optifix-VERSION-windows.zip   both Windows plug-in files, a text for host users, the
#                                 licence and SHA256SUMS (presets win64 and win32)
# The presets are built first (quickly, when they are up to date).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/ensure-deps.sh core windows tools gstreamer lensfun package

for preset in linux win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
done

out=$PWD/build/packages
mkdir -p "$out"
# CPack stages and writes in a folder of its own; only finished packages move to out.
staging=$(mktemp -d "$out/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT

cpack --config build/linux/CPackConfig.cmake -B "$staging/deb"
# The archive holds the installs of both Windows builds, in one folder.
cpack --config build/win64/CPackConfig.cmake -B "$staging/zip" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$PWD/build/win64;Optifix;ALL;/;$PWD/build/win32;Optifix;ALL;/"

made=()
for package in "$staging"/deb/*.deb "$staging"/zip/*.zip; do
  [ -f "$package" ] || { echo "package.sh: CPack made no package in ${package%/*}" >&2; exit 1; }
  mv -f "$package" "$package.sha256" "$out/"
  made+=("$out/${package##*/}")
done
for package in "${made[@]}"; do
  printf '%s\n' "${package#"$PWD/"}"
done
