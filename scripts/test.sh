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

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$test_jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# Two tests are left out of the sanitizer pass only; the normal pass runs both.
# - One GL test: when it ends, LeakSanitizer's own thread tracer crashes on a stale
#   dynamic-TLS entry that the unloaded GL driver leaves behind ("Tracer caught signal
#   11"), before any leak is looked for.
# - The two-process UDP delivery test: it runs against a wall-clock bound, and under the
#   sanitizers its real exchange runs some thirty times slower, so on a busy machine it
#   ran out of time (the same delivery runs in process under the sanitizers too).
ctest --preset asan -j "$test_jobs" \
  -E '^(PassApplicationTest\.ALayerWithoutATechniqueOfItsNameDrawsNothing|ConnectionUdpTest\.TwoProcessesDeliverReliableAndOrderedExactlyOnce)$'

# The tests of threaded code (label "threads": work manager, streamer, console server,
# profiler, the threaded renderer and its GL tests, the physics step thread, ...) under
# ThreadSanitizer. Only the executables that hold them are built; the suppressions cover
# Mesa's software rasteriser, which is not built with the checker.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target korvelx_tests application_tests pc_d3d9_device_tests \
  platform_tests physics_tests shell_tests korvelx_executable
ctest --preset tsan -j "$test_jobs" -L threads
