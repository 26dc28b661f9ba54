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

# The later presets build while the default pass's tests run, at the lowest priority:
# the tests wait for much of their time (processes started and ended, sockets
# answered), and the builds take the processor time they leave. The tsan build comes
# first and the asan build after it (one build at a time, for memory): built beside the
# asan pass instead, the tsan build slowed that pass by two thirds on eight cores (262 s
# against 158 alone) and its tests then ran after the pass. A build's output is shown
# once it ends. On two cores or fewer the tests leave little time to take (a pass alone
# used 83 to 97 % of two cores): there each preset builds after the pass before it.
declare -A build_pids build_targets
overlap_builds=$((jobs > 2))
start_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  build_targets[$preset]="$*"
  ((overlap_builds)) || return 0
  # In the run's own session: the scheduler shares the processor between sessions
  # first, so a build in a session of its own would get half of it, whatever its nice.
  # The status is kept for a pass that starts on the build's end (the tsan tests below).
  rm -f "build/$preset-build.status"
  local after=${build_after:-}
  (
    if [[ -n $after ]]; then
      until [[ -e "build/$after-build.status" ]]; do sleep 1; done
    fi
    status=0
    nice -n 19 cmake --build --preset "$preset" -j "$jobs" "$@" >"build/$preset-build.log" 2>&1 || status=$?
    echo "$status" >"build/$preset-build.status"
    exit "$status"
  ) &
  build_pids[$preset]=$!
}
finish_build() {
  local preset=$1 status=0
  local -a targets
  read -ra targets <<<"${build_targets[$preset]}"
  if ((!overlap_builds)); then
    cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" || status=$?
    return $status
  fi
  wait "${build_pids[$preset]}" || status=$?
  unset "build_pids[$preset]"
  cat "build/$preset-build.log"
  return $status
}
# A failed pass ends the run; the build and the tests behind it are stopped first,
# with every process they started.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
end_run() {
  local pid
  for pid in "${build_pids[@]}" $early_pid; do
    kill -TERM $(descendants "$pid") "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  exit "$1"
}

# The tsan tests take a few threaded shards, the longest about half a minute: on more
# than two cores they start once the default pass and their build have ended, beside the
# rest of the asan build and the asan pass, at the usual priority and one job a core.
# Their output is shown after the asan pass.
early_pid=
start_tests_on_build_end() {
  local preset=$1
  shift
  ((overlap_builds)) || return 0
  (
    until [[ -e "build/$preset-build.status" ]]; do sleep 2; done
    [[ $(cat "build/$preset-build.status") == 0 ]] || exit 0
    test_jobs=$jobs run_tests "$preset" "$@" >"build/$preset-tests.log" 2>&1
  ) &
  early_pid=$!
}
finish_tests() {
  local preset=$1 status=0
  shift
  if [[ -z $early_pid ]]; then
    run_tests "$preset" "$@" || status=$?
    return $status
  fi
  wait "$early_pid" || status=$?
  early_pid=
  cat "build/$preset-tests.log"
  return $status
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# The tests of threaded code (label "threads": work manager, streamer, console server,
# profiler, the threaded renderer and its GL tests, the physics step thread, ...) under
# ThreadSanitizer. Only the executables that hold them are built; the suppressions cover
# Mesa's software rasteriser, which is not built with the checker.
start_build tsan --target korvelx_tests application_tests pc_d3d9_device_tests \
  platform_tests physics_tests input_tests shell_tests korvelx_executable
build_after=tsan start_build asan
run_tests default || end_run $?
start_tests_on_build_end tsan -L threads
finish_build asan || end_run $?

# The two-process UDP delivery test is left out of the sanitizer pass only: it runs
# against a wall-clock bound, and under the sanitizers its real exchange runs some
# thirty times slower, so on a busy machine it ran out of time (the same delivery
# runs in process under the sanitizers too).
KVL_GTEST_EXCLUDE=ConnectionUdpTest.TwoProcessesDeliverReliableAndOrderedExactlyOnce run_tests asan || end_run $?
finish_build tsan || end_run $?
finish_tests tsan -L threads
