#!/usr/bin/env bash
# Installs what the project needs (Debian and npm packages), then configures and builds into build/.
# Safe to run again: installs only what is missing. Runs as root without standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

debian_packages=(
  build-essential cmake pkg-config ccache git
  libboost1.81-dev libcurl4-openssl-dev libsimdjson-dev libre2-dev libutf8proc-dev
  libhowardhinnant-date-dev tzdata libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libvlc-dev libvlc-bin vlc-plugin-base vlc-plugin-video-output libproxy-tools
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev
  # clang 19 with its libFuzzer and sanitizer runtimes: the fuzz targets, and the thread sanitizer
  # build, which also checks the lock annotations (Debian's clang 14 cannot read them all).
  clang-19 libclang-rt-19-dev
  # Programs the tests run: curl and openssl (proxy tests), Xvfb, xvfb-run, xwininfo and xdotool
  # (window and desktop browser tests), ffmpeg and ffprobe (media fixtures, screen grabs), a session bus.
  curl openssl xvfb xauth x11-utils xdotool dbus-daemon ffmpeg
  # The browser tests: Debian's Node.js and Chromium.
  nodejs chromium fonts-dejavu-core
  # The package and its checks.
  dpkg-dev lintian desktop-file-utils appstream xdg-utils
)
# Debian's nodejs comes without npm; a Node.js from elsewhere (NodeSource, nvm) brings its own, which
# Debian's npm package would fight with.
command -v npm >/dev/null || debian_packages+=(npm)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for package in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# Without its plug-in cache libVLC loads and scans every plug-in at each start (most of the
# program's start-up time); the cache is stale once a plug-in is newer than it.
vlc_folder="$(pkg-config --variable=libdir libvlc)/vlc"
vlc_cache="$vlc_folder/plugins/plugins.dat"
if [ -x "$vlc_folder/vlc-cache-gen" ] && [ -d "$vlc_folder/plugins" ]; then
  if [ ! -f "$vlc_cache" ] || [ -n "$(find "$vlc_folder/plugins" -name '*.so' -newer "$vlc_cache" -print -quit)" ]; then
    echo "setup: generating libVLC's plug-in cache"
    "${sudo_cmd[@]}" "$vlc_folder/vlc-cache-gen" "$vlc_folder/plugins"
  fi
fi

if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package.json -nt node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund </dev/null
    touch node_modules
  fi
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build_type=${VORNEX_BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" ${VORNEX_BUILD_TARGETS:+--target $VORNEX_BUILD_TARGETS}
