#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/package.sh, installed with apt-get (which
# brings its dependencies), then its programs started from /usr/bin against the fake services of the
# build: vornex-headless serves the sign-in screen with the panel's ranges, vornex shows its window
# under Xvfb. Needs root. A package that was not installed before is removed again at the end.
# Ends with "N passed, M failed".
#   tests/package/install_test.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
work=$(mktemp -d)
export DEBIAN_FRONTEND=noninteractive

was_installed=0
dpkg-query -W -f='${Status}' vornex 2>/dev/null | grep -q 'install ok installed' && was_installed=1
finish() {
  if [ "$was_installed" = 0 ] && dpkg-query -W -f='${Status}' vornex 2>/dev/null | grep -q 'install ok installed'; then
    apt-get remove -y -q vornex </dev/null >/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT

passed=0
failed=0
# Runs one check; its output is shown only when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "FAIL - $name"
    tail -n 40 "$work/check.log" | sed 's/^/   /'
    failed=$((failed + 1))
    return 1
  fi
}

package=""
# package.sh brings the programs up to date first, then prints the package's path last.
make_package() {
  package=$("$root/scripts/package.sh" "$build" | tail -n 1) || return 1
  [ -f "$package" ] || { echo "package.sh named no package file: $package"; return 1; }
}

install_package() {
  apt-get install -y -q --reinstall "$package" </dev/null
}

# The Debian package that holds FILE (a library as the dynamic loader found it).
owner_of() {
  local file=$1 real
  real=$(realpath "$file")
  for candidate in "$file" "$real" "${real#/usr}" "/usr$real"; do
    dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | sed 's/:.*//' && return 0
  done
  return 1
}

# Every library the installed programs load belongs to the package's dependencies (followed to the
# end): nothing works only because a build machine has it.
libraries_come_from_dependencies() {
  local closure library owner missing=0
  closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
              --no-replaces --no-enhances vornex | grep -v '^ ' | sed -E 's/:[a-z0-9]+$//' | sort -u)
  if ldd /usr/bin/vornex /usr/bin/vornex-headless | grep 'not found'; then return 1; fi
  for library in $(ldd /usr/bin/vornex /usr/bin/vornex-headless | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u); do
    owner=$(owner_of "$library") || { echo "$library belongs to no package"; missing=1; continue; }
    grep -qxF "$owner" <<<"$closure" || { echo "$library comes from $owner, which the package does not depend on"; missing=1; }
  done
  return "$missing"
}

if check "scripts/package.sh makes the package" make_package &&
   check "apt-get installs $(basename "$package") with its dependencies" install_package; then
  check "every library the installed programs load comes from the package's dependencies" libraries_come_from_dependencies
  # The browser tests' helpers find the programs in VORNEX_BUILD_DIR: the installed ones, beside the
  # build's fake services and their media.
  installed=$work/installed
  mkdir -p "$installed"
  ln -s /usr/bin/vornex /usr/bin/vornex-headless "$build/vornex-fake-services" "$build/fake-media" "$installed/"
  VORNEX_BUILD_DIR=$installed node --test --test-reporter=spec "$root/tests/package/installed.test.js" 2>&1 | tee "$work/node.log"
  pass=$(grep -aoE '^(ℹ|#) pass [0-9]+' "$work/node.log" | tail -1 | grep -oE '[0-9]+$')
  fail=$(grep -aoE '^(ℹ|#) fail [0-9]+' "$work/node.log" | tail -1 | grep -oE '[0-9]+$')
  passed=$((passed + ${pass:-0}))
  failed=$((failed + ${fail:-1}))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
