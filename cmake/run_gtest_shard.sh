#!/usr/bin/env bash
# Runs one shard of a GoogleTest executable. The shard's tests share a process,
# since starting a large test program once per test was most of a test pass. A
# test that ends the process early is named as crashed and counted as failed,
# and the shard's remaining tests run on in a new process, so one crash hides
# no other result.
#
# usage: run_gtest_shard.sh EXECUTABLE INDEX TOTAL FILTER COUNTS_FILE [per-test]
#   The shard takes every TOTAL-th test, from INDEX, of the tests FILTER selects.
#   COUNTS_FILE receives "passed failed skipped" for the test command's totals.
#   "per-test" gives each test a process of its own, for tests that leave the
#   process in a state the next test cannot start from.
#   KVL_GTEST_SILENCE_LIMIT (seconds, 900 unless set): a test process that
#   writes nothing for that long is taken as hung; it is ended, and the test
#   it was running is named as crashed.
#   KVL_GTEST_EXCLUDE (full test names joined by ":") leaves tests out.
set -uo pipefail

exe=$1 index=$2 total=$3 filter=$4 counts_file=$5 mode=${6:-shared}
name="$(basename "$exe") shard $((index + 1))/$total"

listing=$("$exe" --gtest_list_tests --gtest_filter="$filter" 2>&1)
if (($? != 0)); then
  printf '%s\n' "$listing"
  echo "$name: the test program could not list its tests"
  exit 1
fi
# "Suite." lines name a suite (a typed suite adds "  # TypeParam = ..."); the
# indented lines below it name its tests (a parameterised one adds a comment).
mapfile -t tests < <(printf '%s\n' "$listing" |
  awk '/^[^ ]/ { suite = $1; next } /^  [^ ]/ { print suite $1 }' |
  grep -v -e '^DISABLED_' -e '[./]DISABLED_' |
  grep -vxF -f <(tr ':' '\n' <<<"${KVL_GTEST_EXCLUDE:-}" | grep .) |
  awk -v index_="$index" -v total="$total" '(NR - 1) % total == index_')

passed=0 failed=0 skipped=0
failures=()
remaining=("${tests[@]}")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Lines that end a test carry its time: "[       OK ] Suite.Test (12 ms)". The
# summary at the end repeats failed names without a time and is not counted.
# A failed parameterised test adds ", where GetParam() = ..." before the time.
ended_tests() {
  sed -nE "s/.*\\[ +$1 +\\] ([^ ,]+)(, where .*)? \\([0-9]+ ms\\)\r?$/\\1/p" "$out"
}

limit=${KVL_GTEST_SILENCE_LIMIT:-900}
while ((${#remaining[@]} > 0)); do
  if [[ $mode == per-test ]]; then
    run_filter=${remaining[0]}
  else
    run_filter=$(IFS=:; echo "${remaining[*]}")
  fi
  if [[ $mode == per-test ]]; then
    # One test: its whole run is held to the limit.
    timeout -s ABRT -k 10 "$limit" "$exe" --gtest_filter="$run_filter" >"$out" 2>&1
    status=$?
  else
    "$exe" --gtest_filter="$run_filter" >"$out" 2>&1 &
    pid=$!
    size=-1
    quiet_since=$SECONDS
    while kill -0 "$pid" 2>/dev/null; do
      sleep 0.2
      now=$(stat -c %s "$out")
      if ((now != size)); then
        size=$now
        quiet_since=$SECONDS
      elif ((SECONDS - quiet_since >= $limit)); then
        echo "$name: the test process wrote nothing for $((SECONDS - quiet_since)) s; ending it"
        # An abort first, for a core or a sanitizer's stack; then for good.
        kill -ABRT "$pid" 2>/dev/null
        for _ in {1..50}; do
          kill -0 "$pid" 2>/dev/null || break
          sleep 0.2
        done
        kill -KILL "$pid" 2>/dev/null
        break
      fi
    done
    wait "$pid"
    status=$?
  fi
  cat "$out"

  # A test may start this program again for a part of its work, and the
  # child's lines reach the same output: each test counts once, and only a
  # test of this run.
  failed_before=$failed
  declare -A ended=() asked=()
  for t in "${remaining[@]}"; do asked[$t]=1; done
  for kind in OK SKIPPED FAILED; do
    while read -r t; do
      [[ -n $t && -n ${asked[$t]:-} && -z ${ended[$t]:-} ]] || continue
      ended[$t]=1
      case $kind in
        OK) passed=$((passed + 1)) ;;
        SKIPPED) skipped=$((skipped + 1)) ;;
        FAILED)
          failed=$((failed + 1))
          failures+=("$t")
          ;;
      esac
    done < <(ended_tests "$kind")
  done

  if ! grep -aqE '^\[==========\] [0-9]+ tests? from .* ran\.' "$out"; then
    # The process ended inside a test: the last test begun and not ended.
    crashed=$(grep -aoE '\[ RUN      \] [^ ]+' "$out" | tail -n 1 | sed -E 's/^\[ RUN      \] //')
    if [[ -n $crashed && -z ${ended[$crashed]:-} ]]; then
      echo "$name: $crashed ended the test process (exit status $status)"
      ended[$crashed]=1
      failed=$((failed + 1))
      failures+=("$crashed (crashed)")
    fi
  elif ((status != 0 && failed == failed_before)); then
    # Every test of this run ended well, yet the process did not (a leak found at exit).
    ran="its tests"
    [[ $mode == per-test ]] && ran=$run_filter
    echo "$name: the test process failed after $ran ended (exit status $status)"
    failures+=("(the process, after $ran: exit status $status)")
  fi

  next=()
  for t in "${remaining[@]}"; do
    [[ -n ${ended[$t]:-} ]] || next+=("$t")
  done
  if ((${#next[@]} == ${#remaining[@]})); then
    # Nothing ran: the program fails before its first test.
    echo "$name: the test process ended before running a test (exit status $status)"
    failed=$((failed + ${#next[@]}))
    failures+=("${next[@]/%/ (not run)}")
    break
  fi
  remaining=("${next[@]}")
  unset ended asked
done

echo "$passed $failed $skipped" >"$counts_file"
echo "$name: $passed passed, $failed failed, $skipped skipped"
if ((${#failures[@]} > 0)); then
  for f in "${failures[@]}"; do echo "$name: FAILED $f"; done
  exit 1
fi
