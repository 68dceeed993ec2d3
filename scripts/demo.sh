#!/usr/bin/env bash
# The player on the bundled demo catalogue. Installs what is missing and builds (scripts/setup.sh),
# starts the fake services with the demo scenario, then the desktop player pointed at them when a
# display is available, else the headless player, whose address opens in a browser of this machine.
# The fake services stop when the player exits. Demo accounts live in build/demo-config, apart from
# the user's own (set VORNEX_CONFIG_DIR to choose another folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh

work=$(mktemp -d)
fake_pid=""
player_pid=""
cleanup() {
  if [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null; then
    kill -TERM "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  if [ -n "$fake_pid" ]; then
    kill -TERM "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a line starting with $2 in file $1 written by process $3; prints the rest of the line.
first_line_value() {
  local file=$1 prefix=$2 pid=$3 value=""
  for _ in $(seq 1 900); do
    value=$(sed -n "s/^$prefix //p" "$file" | head -1)
    if [ -n "$value" ]; then
      echo "$value"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

"$root/build/vornex-fake-services" --scenario "$root/tools/fake-services/scenarios/demo.json" >"$work/fake.out" &
fake_pid=$!
if ! base=$(first_line_value "$work/fake.out" READY "$fake_pid"); then
  echo "Les services de démonstration n’ont pas démarré." >&2
  exit 1
fi

export VORNEX_PANEL_URL="$base/VORNEX/VORNEX-TV-RORIDU/index.php"
export VORNEX_IP_ECHO_URL="$base/ip-echo"
export VORNEX_DIRECTORY_URL="$base"
export VORNEX_SPEEDTEST_URL="$base"
export VORNEX_CONFIG_DIR="${VORNEX_CONFIG_DIR:-$root/build/demo-config}"
echo "Services de démonstration : $base"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$root/build/vornex"
  exit 0
fi

# No display: the headless player, stopped by Ctrl+C (a background job does not get SIGINT itself).
"$root/build/vornex-headless" >"$work/headless.out" &
player_pid=$!
trap 'kill -TERM "$player_pid" 2>/dev/null || true' INT TERM
if ! launch=$(first_line_value "$work/headless.out" LAUNCH "$player_pid"); then
  echo "Le lecteur n’a pas démarré." >&2
  exit 1
fi
echo "Ouvrez cette adresse dans un navigateur de cette machine : $launch"
echo "Ctrl+C arrête le lecteur."
while kill -0 "$player_pid" 2>/dev/null; do
  wait "$player_pid" || true
done
