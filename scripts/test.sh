#!/usr/bin/env bash
# Set-up, build and every test: the normal build, the sanitizer build, then the
# ThreadSanitizer build over the tests of threaded code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# Many tests wait more than they compute (crash reports flushed, clients answered,
# a process started and ended), so two run per core.
test_jobs=$((jobs * 2))

# Each test executable runs in shards (cmake/run_gtest_shard.sh), and each shard
# writes its counts; a pass ends with the sum, so a pass that ran fewer tests shows.
run_tests() {
  local preset=$1 status=0
  shift
  rm -rf "build/$preset/test_counts"
  mkdir -p "build/$preset/test_counts"
  ctest --preset "$preset" -j "$test_jobs" "$@" || status=$?
  cat "build/$preset/test_counts"/* 2>/dev/null |
    awk -v preset="$preset" '{ p += $1; f += $2; s += $3 }
      END { printf "tests (%s): %d passed, %d failed, %d skipped\n", preset, p, f, s }'
  return $status
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
run_tests default

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# The two-process UDP delivery test is left out of the sanitizer pass only: it runs
# against a wall-clock bound, and under the sanitizers its real exchange runs some
# thirty times slower, so on a busy machine it ran out of time (the same delivery
# runs in process under the sanitizers too).
KVL_GTEST_EXCLUDE=ConnectionUdpTest.TwoProcessesDeliverReliableAndOrderedExactlyOnce run_tests asan

# The tests of threaded code (label "threads": work manager, streamer, console server,
# profiler, the threaded renderer and its GL tests, the physics step thread, ...) under
# ThreadSanitizer. Only the executables that hold them are built; the suppressions cover
# Mesa's software rasteriser, which is not built with the checker.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target korvelx_tests application_tests pc_d3d9_device_tests \
  platform_tests physics_tests input_tests shell_tests korvelx_executable
run_tests tsan -L threads
