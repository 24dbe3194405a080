#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, build/fuzz: clang with the address and
# undefined-behaviour sanitizers) and runs each for SECONDS (20 unless given), three at
# once, under the English user interface.
#   scripts/fuzz.sh [SECONDS] [state_text|parameters|frames ...]
# Each target first replays its seed corpus (fuzz/corpus/<target>, only read) and what
# earlier runs kept (build/fuzz/corpus/<target>, where new inputs go), then mutates. A
# failed check or a sanitizer report leaves the input in build/fuzz/artifacts/ and fails
# the script; replay it with build/fuzz/optifix_fuzz_<target> <file> (or
# build/linux/optifix_replay, which also takes the Windows files under Wine). The log of
# each run is build/fuzz/<target>.log; its summary (executions, coverage, corpus) is
# printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(state_text parameters frames)

scripts/ensure-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8

mkdir -p build/fuzz/artifacts
pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  LANGUAGE=en LC_ALL=C ASAN_OPTIONS=allocator_may_return_null=1 \
    "build/fuzz/optifix_fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
      "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  # The last status line: executions, edges (cov) and features (ft) covered, corpus.
  summary=$(grep -E '^#[0-9]+' "build/fuzz/$target.log" | tail -1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$target.log")
  printf '%-11s %s, %s executions in %s s: %s\n' "$target" "$result" "${executions:-?}" "$seconds" "$summary"
  if [ "$result" = FAILED ]; then
    grep -E 'check failed|ERROR|runtime error|SUMMARY' "build/fuzz/$target.log" | head -5 >&2
  fi
done
exit $status
