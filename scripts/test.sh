#!/usr/bin/env bash
# Set-up, build and every test: the normal build, then the sanitizer build.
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
# One GL test is left out of the sanitizer pass only: when it ends, LeakSanitizer's own
# thread tracer crashes on a stale dynamic-TLS entry that the unloaded GL driver leaves
# behind ("Tracer caught signal 11"), before any leak is looked for. The normal pass runs it.
ctest --preset asan -j "$test_jobs" -E '^PassApplicationTest\.ALayerWithoutATechniqueOfItsNameDrawsNothing$'
