#!/usr/bin/env bash
# Builds and runs every test: the native suite (with the optifix tool and its ffmpeg
# pipe, the GStreamer elements, the test host under memcheck and the fuzz corpora
# replayed), the same suite under the address and undefined-behaviour sanitizers, the
# concurrency tests and the stress run under the thread sanitizer, each fuzz target
# for a while, the kernel suites on emulated older processors, and both Windows
# plug-in files with their tests under Wine (the fuzz corpora replayed through each),
# the settings dialogs on a virtual X display; then the release packages, built,
# installed and tried as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/ensure-deps.sh core windows qemu tools ffmpeg fuzz valgrind gstreamer lensfun metadata package

step() { printf '\n==== %s\n' "$*"; }

step "native build and tests (build/linux)"
cmake --preset linux -DOPTIFIX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset linux -j"$jobs"
ctest --preset linux -j"$jobs"

step "address and undefined-behaviour sanitizers (build/linux-asan)"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan -j"$jobs"

# The GStreamer plug-in's tests are left out where GStreamer's files are missing; here
# they must have run, natively and (the harness and stress cases) under the sanitizers.
step "GStreamer plug-in (build/linux, build/linux-asan)"
ctest --preset linux -L gstreamer --no-tests=error
ctest --preset linux-asan -L gstreamer --no-tests=error

step "thread sanitizer (build/linux-tsan)"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j"$jobs" --target tests-concurrency
TSAN_OPTIONS="halt_on_error=1" ctest --preset linux-tsan -j"$jobs" -L concurrency --no-tests=error

step "fuzz targets, 20 s each (build/fuzz)"
scripts/fuzz.sh 20

# Every kernel level with the processor really reporting it: SSE2 only, SSSE3 without
# SSE4.1, SSE4.1 without AVX, and AVX2 (the native build's suites labelled emulated).
step "kernel dispatch on emulated processors (qemu-user)"
ctest --preset linux-emulated -j"$jobs" --no-tests=error

# The Windows builds run their tests under Wine, in a prefix inside the build folder
# (made on first use); the server it leaves running is stopped at the end.
export WINEPREFIX="$PWD/build/wine-prefix"
# One virtual X display for the dialog tests of both files, on a free display number.
display=$(tests/dialogs/virtual-display.sh)
export OPTIFIX_DISPLAY=${display% *}
trap 'wineserver -k 2>/dev/null || true; WINEPREFIX=$WINEPREFIX-dialogs wineserver -k 2>/dev/null || true
      kill ${display#* } 2>/dev/null || true' EXIT
for preset in win64 win32; do
  step "Windows plug-in file and its tests under Wine (build/$preset)"
  cmake --preset "$preset" -DOPTIFIX_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

step "packages: built into build/packages and tried as a user would"
scripts/package.sh
scripts/try-packages.sh

step "all tests passed"
