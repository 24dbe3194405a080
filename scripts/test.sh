#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same suite under the address and
# undefined-behaviour sanitizers, the concurrency tests under the thread sanitizer, the
# kernel suites on emulated older processors, and both Windows plug-in files with their
# tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/ensure-deps.sh core windows qemu

step() { printf '\n==== %s\n' "$*"; }

step "native build and tests (build/linux)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs"
ctest --preset linux -j"$jobs"

step "address and undefined-behaviour sanitizers (build/linux-asan)"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan -j"$jobs"

step "thread sanitizer (build/linux-tsan)"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j"$jobs" --target optifix_filter_tests optifix_vignetting_tests
TSAN_OPTIONS="halt_on_error=1" build/linux-tsan/tests/filters/optifix_filter_tests --gtest_filter='Concurrency.*'
TSAN_OPTIONS="halt_on_error=1" build/linux-tsan/tests/vignetting/optifix_vignetting_tests --gtest_filter='PowerTableFirstUse.*'

# Every kernel level with the processor really reporting it: SSE2 only, SSSE3 without
# SSE4.1, and SSE4.1.
step "kernel dispatch on emulated processors (qemu-user)"
for model in qemu64:sse2 Conroe:ssse3 Nehalem:sse41; do
  for suite in framework/optifix_framework_tests filters/optifix_filter_tests \
               distortion/optifix_distortion_tests vignetting/optifix_vignetting_tests; do
    echo "-cpu ${model%%:*}: $suite"
    OPTIFIX_EXPECTED_CPU="${model#*:}" qemu-x86_64 -cpu "${model%%:*}" "build/linux/tests/$suite" --gtest_brief=1
  done
done

# The Windows builds run their tests under Wine, in a prefix inside the build folder
# (made on first use); the server it leaves running is stopped at the end.
export WINEPREFIX="$PWD/build/wine-prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
for preset in win64 win32; do
  step "Windows plug-in file and its tests under Wine (build/$preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

step "all tests passed"
