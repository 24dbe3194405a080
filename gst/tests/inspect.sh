#!/usr/bin/env bash
# gst-inspect-1.0 with GST_PLUGIN_PATH at the build: the plug-in with its licence, every
# element with their properties as GStreamer shows them, nothing blacklisted; without a
# loadable plug-in file no element, one line on the GStreamer log, and the other
# plug-ins untouched; and the elements back once the file is there again.
#   inspect.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
export GST_PLUGIN_PATH=$build GST_REGISTRY_1_0=$work/registry.bin LANGUAGE=en LC_ALL=C
unset OPTIFIX_PLUGIN_FILE
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -Eq -- "$2" <<<"$1" || fail "no line matching '$2' in: $3"; }

plugin=$(gst-inspect-1.0 optifix)
has "$plugin" '^ *Filename +.*/libgstoptifix\.so$' "gst-inspect-1.0 optifix"
has "$plugin" '^ *License +MIT/X11$' "gst-inspect-1.0 optifix"
has "$plugin" '^ *optifixdistortion: ' "gst-inspect-1.0 optifix"
has "$plugin" '^ *optifixvignetting: ' "gst-inspect-1.0 optifix"
has "$plugin" '^ *optifixprofile: ' "gst-inspect-1.0 optifix"
has "$plugin" '^ *3 features' "gst-inspect-1.0 optifix"
[[ "$(gst-inspect-1.0 -b)" != *optifix* ]] || fail "the plug-in is blacklisted"

distortion=$(gst-inspect-1.0 optifixdistortion)
has "$distortion" '^ *Klass +Filter/Effect/Video$' optifixdistortion
for format in GRAY8 GRAY16_LE RGB BGR RGBx BGRx RGBA BGRA; do
  has "$distortion" "format: \{.*\(string\)$format[ ,]" optifixdistortion
done
# Each property: its line, then its flags, then kind, range and default.
property() {  # TEXT NAME KIND-LINE
  local block
  block=$(awk -v p="$2" '$1 == p && $2 == ":" {n = 3} n > 0 {print; n--}' <<<"$1")
  has "$block" "controllable, changeable in NULL, READY, PAUSED or PLAYING" "$2"
  has "$block" "$3" "$2"
}
property "$distortion" enable 'Boolean\. Default: true'
property "$distortion" strength 'Integer\. Range: -64 - 128 Default: 0'
property "$distortion" x-offset 'Float\. Range: +-0\.5 - +0\.5 Default: +0'
property "$distortion" y-offset 'Float\. Range: +-0\.5 - +0\.5 Default: +0'
has "$distortion" '^ *state +: ' optifixdistortion
has "$distortion" '^ *state-file +: ' optifixdistortion

vignetting=$(gst-inspect-1.0 optifixvignetting)
property "$vignetting" enable 'Boolean\. Default: true'
property "$vignetting" amount 'Float\. Range: +0 - +1 Default: +0\.5'
property "$vignetting" power 'Float\. Range: +0\.1 - +1\.95 Default: +1'
property "$vignetting" inner-offset 'Float\. Range: +0 - +0\.9 Default: +0'
property "$vignetting" outer-offset 'Float\. Range: +0 - +0\.9 Default: +0'
profile=$(gst-inspect-1.0 optifixprofile)
property "$profile" framing 'Integer\. Range: 0 - 2 Default: 0'
property "$profile" k1 'Float\. Range: +-1 - +1 Default: +0'
property "$profile" focal 'Float\. Range: +-3\.402823e\+38 - +3\.402823e\+38 Default: +1'
# The same property names in another language, whose parameter names differ.
russian=$(LANGUAGE=ru LC_ALL= gst-inspect-1.0 optifixvignetting)
has "$russian" '^ *inner-offset +: .*parameter "[^"A-Za-z]+"\)$' "optifixvignetting in Russian"

# No plug-in file: in one process (no scanner), so the log line is counted once.
export OPTIFIX_PLUGIN_FILE=$work/no-such-file.ftf GST_REGISTRY_1_0=$work/registry-missing.bin GST_REGISTRY_FORK=no
missing=$(GST_DEBUG=optifix:2 GST_DEBUG_NO_COLOR=1 gst-inspect-1.0 optifix 2>"$work/log.txt") || fail "gst-inspect-1.0 failed"
has "$missing" '^ *0 features' "gst-inspect-1.0 optifix without the file"
[ "$(grep -c 'no Optifix elements: .*no-such-file.ftf' "$work/log.txt")" = 1 ] || fail "the missing file is not reported once: $(cat "$work/log.txt")"
gst-inspect-1.0 videotestsrc >/dev/null || fail "other plug-ins are affected"
[[ "$(gst-inspect-1.0 -b)" != *optifix* ]] || fail "the plug-in is blacklisted without its file"
# The registry depends on the file: with it back, the same registry shows the elements.
unset OPTIFIX_PLUGIN_FILE GST_REGISTRY_FORK
gst-inspect-1.0 optifixdistortion >/dev/null || fail "the elements stay missing once the file is back"
echo "gst-inspect-1.0: plug-in, elements and properties as expected"
