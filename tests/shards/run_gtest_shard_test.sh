#!/usr/bin/env bash
# The shard runner over a program whose tests pass, fail, skip and crash: each
# failing or crashing test is named with its output, the tests after a crash
# still run, and the shards of a split add up to the whole.
# usage: run_gtest_shard_test.sh RUNNER FIXTURE WORK_DIR
set -uo pipefail
runner=$1 fixture=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
# A test silent for two seconds is taken as hung.
export KVL_GTEST_SILENCE_LIMIT=2
problems=0
expect() {  # description, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "NOT MET: $what"
    problems=$((problems + 1))
  fi
}

bash "$runner" "$fixture" 0 1 '*' "$work/whole" >"$work/whole.log" 2>&1
status=$?
cat "$work/whole.log"
expect "the run fails" test "$status" -ne 0
expect "counts: 4 passed, 4 failed, 1 skipped" test "$(cat "$work/whole")" = "4 4 1"
expect "the failure's own output is shown" grep -q "a deliberate failure" "$work/whole.log"
expect "the crash's own output is shown" grep -q "about to end the process" "$work/whole.log"
expect "the crashing test is named" \
  grep -q "shard 1/1: ShardFixture.EndsTheProcess ended the test process" "$work/whole.log"
expect "the hung test is named" \
  grep -q "shard 1/1: ShardFixture.HangsSilently ended the test process" "$work/whole.log"
for t in ShardFixture.Fails "ShardFixture.EndsTheProcess (crashed)" "ShardFixture.HangsSilently (crashed)" Values/ShardFixtureParam.HoldsOnlyForOne/1; do
  expect "$t is named at the end" grep -qF "shard 1/1: FAILED $t" "$work/whole.log"
done
expect "the tests after the crash ran" \
  grep -q "^\[       OK \] Values/ShardFixtureParam.HoldsOnlyForOne/0" "$work/whole.log"
expect "a disabled test is not run" bash -c "! grep -q NeverRuns '$work/whole.log'"

for i in 0 1 2; do
  bash "$runner" "$fixture" "$i" 3 '*' "$work/count$i" >"$work/part$i.log" 2>&1
done
expect "three shards add up to the whole" test \
  "$(cat "$work"/count* | awk '{ p += $1; f += $2; s += $3 } END { print p, f, s }')" = "4 4 1"
expect "each test runs in exactly one shard" test \
  "$(cat "$work"/part*.log | grep -c '^\[ RUN      \]')" = 9

KVL_GTEST_EXCLUDE=ShardFixture.Fails:ShardFixture.EndsTheProcess:ShardFixture.HangsSilently \
  bash "$runner" "$fixture" 0 1 'ShardFixture.*' "$work/left_out" >"$work/left_out.log" 2>&1
expect "left-out tests do not run and the rest passes" test "$?-$(cat "$work/left_out")" = "0-3 0 1"

bash "$runner" "$fixture" 0 1 '*' "$work/per_test" per-test >"$work/per_test.log" 2>&1
expect "a process per test gives the same counts" test "$(cat "$work/per_test")" = "4 4 1"
expect "a process per test starts nine" test "$(grep -c '^Running main()' "$work/per_test.log")" = 9

exit $((problems > 0))
