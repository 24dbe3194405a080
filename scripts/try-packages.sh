#!/usr/bin/env bash
# Tries the packages that scripts/package.sh left in build/packages/ as a user would:
#  - the .deb installed with apt-get, then used from an empty folder with nothing of the
#    build on any path (optifix --version, optifix apply on the sample, man -w optifix,
#    the bash completion, and the GStreamer element when the package has it), then
#    removed again, leaving no file of it behind;
#  - the Windows archive unpacked into an empty folder, its sums checked, and the C test
#    host and the version-resource reader run under Wine on both files from there.
# Needs root for apt-get. Removes what it installed also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
version=$(sed -n 's/^project(Optifix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$source_dir/build/packages/optifix_${version}_amd64.deb
zip=$source_dir/build/packages/Optifix-${version}-windows.zip
for package in "$deb" "$zip"; do
  [ -f "$package" ] || { echo "try-packages: no $package (scripts/package.sh makes it)" >&2; exit 1; }
  (cd "${package%/*}" && sha256sum --quiet -c "${package##*/}.sha256")
done
if [ "$(id -u)" -ne 0 ]; then
  echo "try-packages: installing the .deb needs root (apt-get)" >&2
  exit 1
fi

step() { printf -- '-- %s\n' "$*"; }
fail() { echo "try-packages: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/optifix-try.XXXXXX)
installed=0
added=()
cleanup() {
  status=$?
  if [ $installed -eq 1 ]; then
    dpkg --purge optifix >/dev/null || status=1
    # The dependencies apt-get brought in for the package alone go with it.
    [ ${#added[@]} -eq 0 ] || apt-get purge -y -qq "${added[@]}" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

# ---- The Debian package ---------------------------------------------------------------
if dpkg-query -W -f='${Status}' optifix 2>/dev/null | grep -q 'install ok installed'; then
  fail "a package optifix is installed already: remove it first (apt-get remove optifix)"
fi
# Debian's own checks of a package: any error or warning fails (cmake/lintian-overrides
# says why each tag it silences is right).
step "lintian ${deb##*/}"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
  { grep -v '^running with root' "$work/lintian.txt" >&2; fail "lintian finds errors or warnings in ${deb##*/}"; }
# Files of the package that are on the system already, owned by no package, would be
# overwritten without a word: refuse instead.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|')
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file exists already, from outside any package: the package would replace it"
done
mapfile -t added < <(apt-get install -s "$deb" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) .*/\1/p' | grep -vx optifix || true)

step "apt-get install $deb${added:+ (and ${added[*]})}"
installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }

# A user's shell: the system's PATH, a home and a folder of their own.
mkdir "$work/home" "$work/photos"
cp samples/chessboard-left01.png "$work/photos/"
as_user() { (cd "$work/photos" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANGUAGE=en LC_ALL=C "$@"); }

[ "$(as_user sh -c 'command -v optifix')" = /usr/bin/optifix ] || fail "optifix is not /usr/bin/optifix on PATH"
step "optifix --version"
as_user optifix --version | tee "$work/version.txt"
head -1 "$work/version.txt" | grep -qx "optifix $version" || fail "optifix --version does not say $version"
grep -Eq "^plug-in file /usr/lib/[^/]+/optifix/Optifix_64.ftf: $version\$" "$work/version.txt" ||
  fail "the installed tool does not find the installed plug-in file of version $version"

step "optifix apply on the sample"
as_user optifix apply --filter "Perspective Distortion" --set Strength=46 --set XOffset=0.04 \
  chessboard-left01.png corrected.png
# The same correction as the build's own tool and plug-in file make.
build/linux/optifix apply --filter "Perspective Distortion" --set Strength=46 --set XOffset=0.04 \
  samples/chessboard-left01.png "$work/by-build.png" 2>/dev/null
cmp -s "$work/photos/corrected.png" "$work/by-build.png" || fail "the installed tool's correction differs from the build's"

step "the changelog's newest entry"
as_user sh -c 'zcat /usr/share/doc/optifix/changelog.gz | dpkg-parsechangelog -l - -S Version' >"$work/changelog-version.txt" ||
  fail "dpkg-parsechangelog cannot read /usr/share/doc/optifix/changelog.gz"
[ "$(cat "$work/changelog-version.txt")" = "$version" ] ||
  fail "the changelog's newest entry is $(cat "$work/changelog-version.txt"), not $version (CHANGELOG.md)"

step "man -w optifix"
page=$(as_user man -w optifix) || fail "man finds no page optifix"
echo "$page"
as_user man optifix 2>/dev/null | grep -q 'optifix apply' || fail "man optifix shows no page"
as_user bash -c 'source /usr/share/bash-completion/completions/optifix && complete -p optifix' >/dev/null ||
  fail "the bash completion does not load"

gst_plugin=$(dpkg -L optifix | grep -m1 '/gstreamer-1\.0/.*\.so$' || true)
if [ -n "$gst_plugin" ]; then
  step "gst-inspect-1.0 optifixdistortion"
  as_user gst-inspect-1.0 optifixdistortion >"$work/inspect.txt" || { cat "$work/inspect.txt" >&2; fail "gst-inspect-1.0 finds no optifixdistortion"; }
  grep -E 'Filename|Version|License' "$work/inspect.txt"
  # GStreamer may name the file through /lib, which is /usr/lib on Debian.
  filename=$(sed -n 's/^ *Filename  *//p' "$work/inspect.txt")
  [ "$(realpath "$filename")" = "$(realpath "$gst_plugin")" ] || fail "optifixdistortion is not the installed $gst_plugin"
  for element in optifixvignetting optifixprofile; do
    # Without a version gst-inspect-1.0 asks for GStreamer's own.
    as_user gst-inspect-1.0 --exists --atleast-version="$version" "$element" || fail "gst-inspect-1.0 finds no $element"
  done
  step "gst-launch-1.0 through the installed element"
  as_user gst-launch-1.0 -q videotestsrc num-buffers=5 ! video/x-raw,format=BGRx,width=640,height=480 \
    ! optifixdistortion strength=46 ! videoconvert ! pngenc ! multifilesink location=frame-%02d.png
  [ -s "$work/photos/frame-04.png" ] || fail "the pipeline wrote no fifth frame"
else
  step "no GStreamer plug-in in the package: gst-inspect-1.0 and gst-launch-1.0 not tried"
fi

step "dpkg --purge optifix"
dpkg --purge optifix >/dev/null
installed=0
[ ${#added[@]} -eq 0 ] || apt-get purge -y -qq "${added[@]}" >/dev/null
added=()
! dpkg-query -L optifix >/dev/null 2>&1 || fail "dpkg still lists files of optifix"
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is left behind"
done
for folder in /usr/lib/*/optifix /usr/share/doc/optifix; do
  [ ! -e "$folder" ] || fail "$folder is left behind"
done
! ls /usr/lib/*/gstreamer-1.0/ 2>/dev/null | grep -qi optifix || fail "a file of optifix is left in GStreamer's plug-in folder"
echo "removed: none of its ${#files[@]} files left"

# ---- The Windows archive --------------------------------------------------------------
step "unzip ${zip##*/} into an empty folder"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
folder=$work/zip/Optifix-$version-windows
[ "$(ls "$work/zip")" = "Optifix-$version-windows" ] || fail "the archive does not hold one folder Optifix-$version-windows"
(cd "$folder" && sha256sum -c SHA256SUMS)
listed=$(cut -d' ' -f3- "$folder/SHA256SUMS" | sort)
present=$(cd "$folder" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list exactly the archive's files"
for bits in 64 32; do
  step "optifix_host check and the version resource of Optifix_$bits.ftf, under Wine"
  # The host and the stand-in host library it loads the file beside come from the build.
  LC_ALL=en_US.UTF-8 cmake/wine-run.sh "build/win$bits/optifix_host.exe" check "$folder/Optifix_$bits.ftf" |
    tail -1
  cmake/wine-run.sh "build/win$bits/optifix_version_resource.exe" "$folder/Optifix_$bits.ftf" "$version"
done
step "both packages tried"
