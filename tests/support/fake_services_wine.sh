#!/bin/sh
# fake_services_wine.sh OUTPUT STOP FAKE ARGUMENTS...
# Runs the native fake services for a Windows test under Wine. Wine starts Unix programs but hands
# back no handle to them, so the fake's output goes to the file OUTPUT, and the fake is stopped once
# the file STOP exists (or after ten minutes, longer than any test, when the test crashed); OUTPUT.done
# then tells the test it ended.
output=$1
stop=$2
shift 2
until=$(($(date +%s) + 600))
# Nothing of ours holds the test's output open once it ends.
exec </dev/null >/dev/null 2>&1
"$@" >"$output" &
fake=$!
while kill -0 "$fake" 2>/dev/null && [ ! -e "$stop" ] && [ "$(date +%s)" -lt "$until" ]; do
  sleep 0.05
done
kill -TERM "$fake"
for _ in $(seq 100); do
  kill -0 "$fake" 2>/dev/null || break
  sleep 0.05
done
kill -KILL "$fake"
wait "$fake"
touch "$output.done"
