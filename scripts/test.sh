#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same suite under the address and
# undefined-behaviour sanitizers, and the concurrency tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/ensure-deps.sh core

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
cmake --build --preset linux-tsan -j"$jobs" --target optifix_filter_tests
TSAN_OPTIONS="halt_on_error=1" build/linux-tsan/tests/filters/optifix_filter_tests --gtest_filter='Concurrency.*'

step "all tests passed"
