#!/usr/bin/env bash
# Installs and builds (scripts/setup.sh), runs every suite, ends with "N passed, M failed" and a table
# of each phase's time.
#
#   scripts/test.sh              every suite
#   scripts/test.sh --package    only the Debian package: built, installed with apt-get, its programs run
#   scripts/test.sh --windows    only the core for Windows: cross-built with mingw-w64, its suite under Wine
#
# A test skipped for want of a tool is named with its reason; under CI (CI set) it counts as failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

only=""
case "${1:-}" in
  "") ;;
  --package) only=package ;;
  --windows) only=windows ;;
  *) echo "usage: scripts/test.sh [--package | --windows]" >&2; exit 2 ;;
esac

passed=0
failed=0
logs=$(mktemp -d)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24")

# --- counting -------------------------------------------------------------------------------------

skipped=""  # "suite: test — reason" lines
note_skipped() {
  local suite=$1 lines=$2
  [ -n "$lines" ] || return 0
  skipped+="$(sed "s/^/   $suite: /" <<<"$lines")"$'\n'
  if [ -n "${CI:-}" ]; then failed=$((failed + $(wc -l <<<"$lines"))); fi
}

# GoogleTest's reason for skipping one test, from the CTest run's own log.
ctest_skip_reason() {
  local build_dir=$1 name=$2
  awk -v heading="Testing: $name" '
    index($0, heading) && length($0) == index($0, heading) + length(heading) - 1 { inside = 1; next }
    inside && /Testing: / { exit }
    inside && /: Skipped$/ { getline; print; exit }' "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null
}

# Adds one CTest run's counts to the totals; a skipped test is not a pass.
count_ctest() {
  local log=$1 build_dir=$2 summary total bad names name lines=""
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  names=$(grep -E '^\s+[0-9]+ - .* \(Skipped\)$' "$log" | sed -E 's/^\s+[0-9]+ - //; s/ \(Skipped\)$//')
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    lines+="$name — $(ctest_skip_reason "$build_dir" "$name")"$'\n'
    total=$((total - 1))
  done <<<"$names"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  note_skipped "$(basename "$log" .log)" "${lines%$'\n'}"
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
  # node --test's readable reporter marks a skipped test with "﹣ name (time) # reason".
  note_skipped "$(basename "$log" .log)" "$(grep -aE '^\s*﹣ ' "$log" | sed -E 's/^\s*﹣ //; s/ \([0-9.]+m?s\) # / — /' | sort -u)"
}

# Adds the "N passed, M failed" line a script ends with to the totals.
count_summary() {
  local log=$1 summary
  summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + ${summary%% *}))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$summary")))
}

# The names of the failed tests in one CTest or node --test log.
ctest_failures() {
  sed -n '/The following tests FAILED:/,$p' "$1" | grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+[0-9]+ - //; s/ \(.*\)$//'
}
node_failures() {
  # Its closing list repeats each failure under a "✖ failing tests:" heading.
  grep -aE '^\s*✖ ' "$1" | grep -avE '^\s*✖ failing tests:$' | sed -E 's/^\s*✖ //; s/ \([0-9.]+m?s\)$//' | sort -u
}

# Tests that failed on a first run and passed on the second: printed again beside the totals.
second_run_passes=""
note_second_run() {
  local suite=$1 first=$2 second=$3 recovered
  recovered=$(comm -23 <(sort -u <<<"$first") <(sort -u <<<"$second") | grep -v '^$')
  [ -n "$recovered" ] || return 0
  second_run_passes+="$(sed "s/^/   $suite: /" <<<"$recovered")"$'\n'
}

# --- running --------------------------------------------------------------------------------------

# Builds TARGET in BUILD_DIR; when it fails, prints the compiler's errors and the end of the log.
build_target() {
  local build_dir=$1 target=$2 log=$logs/build-$2-$(basename "$1").log
  if cmake --build "$build_dir" --parallel "$(nproc)" --target "$target" >"$log" 2>&1; then return 0; fi
  echo "-- building $target in $build_dir failed; its errors, then the end of $log:"
  grep -aE -m 20 '(error|Error|undefined reference|No rule to make target)' "$log"
  echo "--"
  tail -n 30 "$log"
  return 1
}

# Configures BUILD_DIR with the given options and builds TARGET there.
configure_and_build() {
  local build_dir=$1 target=$2 log=$logs/configure-$(basename "$1").log
  shift 2
  if ! cmake -S . -B "$build_dir" "${launcher[@]}" "$@" >"$log" 2>&1; then
    echo "-- configuring $build_dir failed:"
    tail -n 30 "$log"
    return 1
  fi
  build_target "$build_dir" "$target"
}

# One CTest run; `runner` is what the run goes through (a display, setarch).
runner=()
run_ctest() {
  local name=$1 build_dir=$2
  shift 2
  "${runner[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$logs/$name.log" |
    grep -vE '^\s*(Start|[0-9]+/[0-9]+ Test)' || true
  count_ctest "$logs/$name.log" "$build_dir"
}

# A CTest run whose failures get one more run each; the totals count the second run's verdicts.
run_ctest_with_retry() {
  local name=$1 build_dir=$2 summary bad first
  shift 2
  run_ctest "$name" "$build_dir" "$@"
  grep -qE '^[0-9]+% tests passed, 0 tests failed' "$logs/$name.log" && return
  first=$(ctest_failures "$logs/$name.log")
  [ -n "$first" ] || return  # nothing ran: already counted as a failure
  # Take the first run's failures back out of the totals; the second run decides them.
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1)
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$((failed - bad))
  echo "== $name, second run of what failed"
  run_ctest "$name-retry" "$build_dir" "$@" --rerun-failed
  grep -qE 'tests passed, [0-9]+ tests? failed' "$logs/$name-retry.log" || return  # the second run did not run
  note_second_run "$name" "$first" "$(ctest_failures "$logs/$name-retry.log")"
}

# Runs one libFuzzer target of the build for SECONDS: one test in the totals.
run_fuzz_target() {
  local target=$1 seconds=$2
  shift 2
  echo "-- $target for $seconds s"
  if build_target build "$target" &&
     "build/tests/fuzz/$target" -max_total_time="$seconds" -seed=1 -max_len=4096 "$@" -artifact_prefix="$logs/$target-" \
       >"$logs/$target.log" 2>&1; then
    tail -n 2 "$logs/$target.log"
    passed=$((passed + 1))
  else
    [ ! -f "$logs/$target.log" ] || tail -n 30 "$logs/$target.log"
    failed=$((failed + 1))
  fi
}

# --- phases ---------------------------------------------------------------------------------------

phase_core() {
  run_ctest core build -LE window
}

# Window tests need an X display: a private Xvfb for the run. One at a time: they share the display
# and its input focus. What fails gets a second try (a loaded X server can drop synthetic input
# events); what passed only then is named at the end.
phase_window() {
  runner=("${xvfb[@]}")
  run_ctest_with_retry window build -L window -j 1
  runner=()
}

phase_ui() {
  node --test --test-reporter=spec tests/ui/ 2>&1 | tee "$logs/ui.log"
  count_node "$logs/ui.log"
}

# Browser tests drive Chromium against the headless program; the desktop screenshots need a display.
# A loaded machine has made the first form sign-in miss its wait once; a real fault fails twice.
phase_e2e() {
  local first
  if ! "${xvfb[@]}" bash tests/e2e/run.sh 2>&1 | tee "$logs/e2e.log"; then
    first=$(node_failures "$logs/e2e.log")
    cp "$logs/e2e.log" "$logs/e2e-first.log"
    echo "== e2e, second run"
    "${xvfb[@]}" bash tests/e2e/run.sh 2>&1 | tee "$logs/e2e.log"
    if grep -qaE '^(ℹ|#) pass [0-9]+' "$logs/e2e.log"; then note_second_run e2e "$first" "$(node_failures "$logs/e2e.log")"; fi
  fi
  count_node "$logs/e2e.log"
}

# The fuzz targets under libFuzzer, briefly.
phase_fuzz() {
  run_fuzz_target ts_packets_fuzz 20
  run_fuzz_target json_fuzz 10
  run_fuzz_target rpc_envelope_fuzz 10
  run_fuzz_target url_fuzz 10 -dict=tests/fuzz/url.dict
  run_fuzz_target local_request_fuzz 10 -dict=tests/fuzz/http.dict
}

# The core tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build.
# Leak detection on: a leak fails the test that made it.
phase_sanitizers() {
  if configure_and_build build-asan core_tests -DCMAKE_BUILD_TYPE=Debug -DVORNEX_SANITIZE=ON -DVORNEX_TESTS_ONLY=ON; then
    ASAN_OPTIONS=detect_leaks=1 run_ctest sanitizers build-asan
  else
    failed=$((failed + 1))
  fi
}

# The concurrency tests again under ThreadSanitizer, in their own build: the loopback server and its
# poller, the forwarding proxy, session failover, account switching, parental unlock, the catalogue
# and guide caches, the day programmes fetched four at a time, the kept page orders, the actor
# index, playback polled while it changes, the timeshift buffer with its readers, the presence
# reporter, the device-command poll, family profiles, synchronisation and reminders. Built with
# clang, whose thread-safety analysis also checks every lock annotation of the core on the way.
phase_thread_sanitizer() {
  local suites='DVRRecordTest|DVRServeTest|DVRStartTest|HttpListenerTest|PollerTest|LocalServerTest|IPv4ProxyTest|SessionAgainstFake|AccountsTest|AccountSwitchingTest|SwitchDuringCalls|StreamProbe|ParentalTest|CatalogCache|CacheGeneration|GuideSession|DayProgrammesTest|ListOrders|GroupOrder|MediaMapping|AnswerParts|VaultText|ActorIndexTest|DetailsMethods|PlaybackConcurrency|RecoveryConcurrency|PresenceAgainstFake|Presence|DeviceCommands|FamilyMethods|SyncAgainstFake|ReminderMethods'
  # Only the files holding those suites are built under ThreadSanitizer.
  local files
  files=$(cd tests && grep -rlE "^TEST(_F|_P)?\(($suites)," core | sort | paste -sd ';')
  if configure_and_build build-tsan core_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TSAN=ON -DVORNEX_TESTS_ONLY=ON \
       -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
       -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" -DVORNEX_CORE_TEST_FILES="$files"; then
    # Without address randomisation: ThreadSanitizer cannot map its shadow memory beside a kernel's
    # wider randomisation.
    runner=(setarch "$(uname -m)" -R)
    run_ctest thread-sanitizer build-tsan -R "^($suites)\\."
    runner=()
  else
    failed=$((failed + 1))
  fi
}

# The package installed with apt-get and its two programs started from /usr/bin against the fake
# services of build/ (its contents and lintian are a core test).
phase_package() {
  tests/package/install_test.sh build 2>&1 | tee "$logs/package.log"
  count_summary "$logs/package.log"
}

# The core and its suite cross-built for Windows and run under Wine (dependencies built once and
# kept); outside the default run, which it would make too long on a small machine.
phase_windows() {
  scripts/windows-core.sh 2>&1 | tee "$logs/windows.log"
  count_summary "$logs/windows.log"
}

# --- the run --------------------------------------------------------------------------------------

phase_names=()
phase_seconds=()
# Runs one phase (a function above) and notes its time.
run_phase() {
  local name=$1 start=$SECONDS
  echo "== $name"
  "$2"
  phase_names+=("$name")
  phase_seconds+=($((SECONDS - start)))
  echo "== $name ($((SECONDS - start)) s)"
}

setup_phase() {
  if [ "$only" = package ]; then
    VORNEX_BUILD_TARGETS="vornex vornex-headless vornex-fake-services vornex-fake-media" scripts/setup.sh
  elif [ "$only" = windows ]; then
    # The Windows tests reach the native fake services.
    VORNEX_BUILD_TARGETS="vornex-fake-services vornex-fake-media" scripts/setup.sh
  else
    scripts/setup.sh
  fi || { echo "setup failed: nothing was tested"; failed=$((failed + 1)); }
}

run_phase setup setup_phase
if [ "$failed" -eq 0 ]; then
  if [ -n "$only" ]; then
    run_phase "$only" "phase_$only"
  else
    run_phase core phase_core
    run_phase window phase_window
    run_phase ui phase_ui
    run_phase e2e phase_e2e
    run_phase fuzz phase_fuzz
    run_phase sanitizers phase_sanitizers
    run_phase thread-sanitizer phase_thread_sanitizer
  fi
fi

echo "== phase times"
for i in "${!phase_names[@]}"; do printf '   %-18s %6d s\n' "${phase_names[i]}" "${phase_seconds[i]}"; done
printf '   %-18s %6d s\n' total "$SECONDS"
[ -z "$second_run_passes" ] || printf "Passed only on a second run:\n%s" "$second_run_passes"
if [ -n "$skipped" ]; then
  if [ -n "${CI:-}" ]; then echo "Skipped, counted as failed under CI:"; else echo "Skipped:"; fi
  printf '%s' "$skipped"
fi
[ "$failed" -eq 0 ] || echo "Logs: $logs"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
