#!/usr/bin/env bash
# Installs and builds (scripts/setup.sh), runs every suite, ends with "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
logs=$(mktemp -d)

# Adds one CTest run's counts to the totals.
count_ctest() {
  local log=$1 summary total bad
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# Adds one node --test run's counts to the totals.
count_node() {
  local log=$1 pass fail
  pass=$(grep -aoE '^(ℹ|#) pass [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  fail=$(grep -aoE '^(ℹ|#) fail [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  if [ -z "$pass" ] || [ -z "$fail" ]; then
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + pass))
  failed=$((failed + fail))
}

run_suite() {
  local name=$1 build_dir=$2
  shift 2
  echo "== $name"
  "${runner[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$logs/$name.log" | grep -vE '^\s+(Start|[0-9]+/[0-9]+ Test)' || true
  count_ctest "$logs/$name.log"
}

# Failures of a first run that a second run passed: printed again beside the totals.
first_failures=""
note_first_failures() {
  local suite=$1 names=$2
  [ -n "$names" ] || names="(no test named)"
  echo "== $suite, failed on its first run:"
  sed 's/^/   /' <<<"$names"
  first_failures+="$(sed "s/^/   $suite: /" <<<"$names")"$'\n'
}

# A suite whose failures get one more run each; the totals count the second run's verdicts.
run_suite_with_retry() {
  local name=$1 build_dir=$2 summary bad names
  shift 2
  run_suite "$name" "$build_dir" "$@"
  grep -qE '^[0-9]+% tests passed, 0 tests failed' "$logs/$name.log" && return
  names=$(sed -n '/The following tests FAILED:/,$p' "$logs/$name.log" | grep -E '^\s+[0-9]+ - ' |
          sed -E 's/^\s+[0-9]+ - //; s/ \(.*\)$//')
  note_first_failures "$name" "$names"
  [ -n "$names" ] || return  # nothing ran: already counted as a failure
  # Take the first run's failures back out of the totals; the second run decides them.
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1)
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$((failed - bad))
  run_suite "$name-retry" "$build_dir" "$@" --rerun-failed
}

runner=()
run_suite core build -LE window
# Window tests need an X display: a private Xvfb for the run.
runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
# One at a time: they share the display and its input focus. What fails gets a second try (a loaded X
# server can drop synthetic input events); the first failures are still named at the end.
run_suite_with_retry window build -L window -j 1
runner=()

echo "== ui"
node --test --test-reporter=spec tests/ui/ 2>&1 | tee "$logs/ui.log"
count_node "$logs/ui.log"

# Browser tests drive Chromium against the headless program; the desktop screenshots need a display.
echo "== e2e"
run_e2e() { xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/e2e/run.sh 2>&1 | tee "$logs/e2e.log"; }
# A loaded machine has made the first form sign-in miss its wait once; a real fault fails twice.
if ! run_e2e; then
  note_first_failures e2e "$(grep -aE '^\s*✖ ' "$logs/e2e.log" | sed -E 's/^\s*✖ //; s/ \([0-9.]+m?s\)$//' | sort -u)"
  echo "== e2e, second run"
  run_e2e
fi
count_node "$logs/e2e.log"

# The timeshift packet parsing under libFuzzer for 20 seconds: one test in the totals.
echo "== fuzz"
if cmake --build build --target ts_packets_fuzz >"$logs/fuzz-build.log" 2>&1 &&
   build/tests/fuzz/ts_packets_fuzz -max_total_time=20 -seed=1 -max_len=4096 -artifact_prefix="$logs/" >"$logs/fuzz.log" 2>&1; then
  tail -2 "$logs/fuzz.log"
  passed=$((passed + 1))
else
  tail -30 "$logs/fuzz-build.log" "$logs/fuzz.log"
  failed=$((failed + 1))
fi

# The core tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build.
echo "== building sanitizer suite"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORNEX_SANITIZE=ON -DVORNEX_TESTS_ONLY=ON "${launcher[@]}" >/dev/null &&
   cmake --build build-asan --parallel "$(nproc)" --target core_tests >"$logs/asan-build.log" 2>&1; then
  # Leak detection on: a leak fails the test that made it.
  ASAN_OPTIONS=detect_leaks=1 run_suite sanitizers build-asan
else
  tail -50 "$logs/asan-build.log"
  failed=$((failed + 1))
fi

# The concurrency tests again under ThreadSanitizer, in their own build: the loopback server, the
# forwarding proxy, session failover, account switching, parental unlock, the catalogue and guide
# caches, the day programmes fetched four at a time, the kept page orders, the actor index, playback
# polled while it changes, the timeshift buffer with its readers, the presence reporter, the
# device-command poll, family profiles, synchronisation and reminders.
tsan_suites='DVRRecordTest|DVRServeTest|DVRStartTest|HttpListenerTest|LocalServerTest|IPv4ProxyTest|SessionAgainstFake|AccountsTest|AccountSwitchingTest|ParentalTest|CatalogCache|CacheGeneration|GuideSession|DayProgrammesTest|ListOrders|ActorIndexTest|DetailsMethods|PlaybackConcurrency|RecoveryConcurrency|PresenceAgainstFake|Presence|DeviceCommands|FamilyMethods|SyncAgainstFake|ReminderMethods'
tsan_tests="^($tsan_suites)\\."
# Only the files holding those suites are built under ThreadSanitizer.
tsan_files=$(cd tests && grep -rlE "^TEST(_F|_P)?\(($tsan_suites)," core | sort | paste -sd ';')
echo "== building thread sanitizer suite"
if cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TSAN=ON -DVORNEX_TESTS_ONLY=ON \
     -DVORNEX_CORE_TEST_FILES="$tsan_files" "${launcher[@]}" >/dev/null &&
   cmake --build build-tsan --parallel "$(nproc)" --target core_tests >"$logs/tsan-build.log" 2>&1; then
  # Without address randomisation: ThreadSanitizer cannot map its shadow memory beside a kernel's
  # wider randomisation.
  runner=(setarch "$(uname -m)" -R)
  run_suite thread-sanitizer build-tsan -R "$tsan_tests"
  runner=()
else
  tail -50 "$logs/tsan-build.log"
  failed=$((failed + 1))
fi

[ -z "$first_failures" ] || printf "Passed only on a second run:\n%s" "$first_failures"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
