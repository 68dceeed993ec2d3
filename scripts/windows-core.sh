#!/usr/bin/env bash
# Cross-builds the core and its GoogleTest suite for Windows (mingw-w64, posix threads), runs the
# suite under Wine without a display and ends with one line "N passed, M failed".
#
# The libraries are built once from Debian's own source packages, of the versions installed for the
# Linux build, into $VORNEX_WINDOWS_CACHE (default /var/cache/vornex-windows); later runs reuse them.
# The fake services the integration tests start run as the native Linux build, reached on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${VORNEX_WINDOWS_CACHE:-/var/cache/vornex-windows}
prefix=$cache/prefix
build=${VORNEX_WINDOWS_BUILD:-$root/build-windows}
jobs=${VORNEX_JOBS:-6}
host=x86_64-w64-mingw32
wine=/usr/lib/wine/wine64
toolchain=$root/cmake/mingw-w64-posix.cmake
started=$(date +%s)

note() { echo "== $*"; }

install_tools() {
  local wanted=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 cmake ninja-build unicode-data
                unicode-cldr-core dpkg-dev perl python3 make)
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  note "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt's own mirrors and suites, as deb-src entries in a private apt state: the system's apt
# configuration stays untouched.
apt_source() {
  local state=$cache/apt
  if [ ! -f "$state/sources.sources" ]; then
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    sed 's/^Types: .*/Types: deb-src/' /etc/apt/sources.list.d/*.sources >"$state/sources.sources"
  fi
  local options=(-o "Dir::Etc::sourcelist=$state/sources.sources" -o Dir::Etc::sourceparts=/dev/null
                 -o APT::Sandbox::User=root
                 -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
  if [ ! -f "$state/updated" ]; then
    apt-get "${options[@]}" update -qq
    touch "$state/updated"
  fi
  apt-get "${options[@]}" "$@"
}

# Unpacks the source package of the version installed for Linux (the newest published one when the
# mirror no longer has it) and prints its folder.
unpack_source() {
  local binary=$1 name version folder
  name=$(dpkg-query -W -f='${source:Package}' "$binary")
  version=$(dpkg-query -W -f='${source:Version}' "$binary")
  mkdir -p "$cache/src"
  folder=$(find "$cache/src" -maxdepth 1 -type d -name "$name-*" | head -1)
  if [ -z "$folder" ]; then
    (cd "$cache/src" &&
      { apt_source source --download-only -qq "$name=$version" >&2 ||
        { echo "== $name $version is no longer published: using the newest $name" >&2 &&
          apt_source source --download-only -qq "$name" >&2; }; } &&
      dpkg-source --no-check -x "$(ls -t "$name"_*.dsc | head -1)" >/dev/null)
    folder=$(find "$cache/src" -maxdepth 1 -type d -name "$name-*" | head -1)
  fi
  echo "$folder"
}

cmake_dependency() {
  local source=$1 name=$2
  shift 2
  cmake -S "$source" -B "$cache/work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORNEX_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$cache/work/$name" -j "$jobs" >/dev/null
  cmake --install "$cache/work/$name" >/dev/null
}

build_openssl() {
  local source
  source=$(unpack_source libssl-dev)
  (cd "$source" &&
    ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$host- \
      --prefix="$prefix" --libdir=lib >/dev/null &&
    make -j "$jobs" >/dev/null 2>&1 && make install_sw >/dev/null)
}

# The static library alone, as libz.a, where libcurl's CMake looks: zlib's CMake would install the
# DLL beside it, and link it.
build_zlib() {
  local source work=$cache/work/zlib
  source=$(unpack_source zlib1g-dev)
  cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVORNEX_WINDOWS_PREFIX="$prefix" >/dev/null
  cmake --build "$work" -j "$jobs" --target zlibstatic >/dev/null
  cp "$work/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$source/zlib.h" "$work/zconf.h" "$prefix/include/"
}

# gzip and deflate answers, as the Linux libcurl decodes them.
build_curl() {
  cmake_dependency "$(unpack_source libcurl4-openssl-dev)" curl -DCURL_USE_OPENSSL=ON \
    -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_ROOT_DIR="$prefix" -DCURL_USE_SCHANNEL=OFF -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF -DCURL_STATICLIB=ON
}

# Debian's RE2 tarball leaves out the generated Unicode tables: made again from the Unicode
# Character Database of the unicode-data package.
build_re2() {
  local source
  source=$(unpack_source libre2-dev)
  if [ ! -s "$source/re2/perl_groups.cc" ]; then
    (cd "$source/re2" &&
      sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' unicode.py &&
      python3 make_unicode_casefold.py >unicode_casefold.cc &&
      python3 make_unicode_groups.py >unicode_groups.cc &&
      perl make_perl_groups.pl >perl_groups.cc)
  fi
  cmake_dependency "$source" re2 -DRE2_BUILD_TESTING=OFF
}

build_simdjson() {
  cmake_dependency "$(unpack_source libsimdjson-dev)" simdjson -DSIMDJSON_DEVELOPER_MODE=OFF
}

build_utf8proc() {
  cmake_dependency "$(unpack_source libutf8proc-dev)" utf8proc
}

build_date() {
  cmake_dependency "$(unpack_source libhowardhinnant-date-dev)" date -DBUILD_TZ_LIB=ON \
    -DUSE_SYSTEM_TZ_DB=OFF -DMANUAL_TZ_DB=ON
}

build_googletest() {
  cmake_dependency /usr/src/googletest googletest -Dgtest_disable_pthreads=OFF
}

# The IANA database as text, of the version the Linux build reads, and the Windows zone names
# date maps to IANA names; the tests find them in tzdata/ beside their executable.
build_tzdata() {
  local source
  source=$(unpack_source tzdata)
  mkdir -p "$prefix/tzdata"
  # Without comment lines: date 3.0.1 does not know the newer "#STDOFF" ones and prints them.
  for file in africa antarctica asia australasia backward etcetera europe northamerica southamerica \
              leapseconds; do
    sed '/^[[:space:]]*#/d' "$source/$file" >"$prefix/tzdata/$file"
  done
  cp "$source/version" "$prefix/tzdata/" 2>/dev/null || true
  [ -f "$prefix/tzdata/version" ] || dpkg-query -W -f='${Version}\n' tzdata | cut -d- -f1 >"$prefix/tzdata/version"
  cp /usr/share/unicode/cldr/common/supplemental/windowsZones.xml "$prefix/tzdata/"
}

# Each library once: a stamp names the Linux version it was built for and the recipe's version
# (raise it when a build_* function changes).
recipe=2
dependency() {
  local name=$1 binary=$2 stamp
  stamp="$prefix/stamps/$name-$(dpkg-query -W -f='${source:Version}' "$binary")-$recipe"
  [ -f "$stamp" ] && return
  note "building $name for Windows"
  local began=$SECONDS
  "build_$name"
  mkdir -p "$prefix/stamps"
  touch "$stamp"
  echo "   $name: $((SECONDS - began)) s"
}

install_tools
mkdir -p "$cache/work" "$prefix/include"
# Boost's headers are the Linux ones, in a folder of their own so that /usr/include stays out of
# the mingw search path.
[ -e "$prefix/include/boost" ] || ln -s /usr/include/boost "$prefix/include/boost"
dependency openssl libssl-dev
dependency zlib zlib1g-dev
dependency curl libcurl4-openssl-dev
dependency re2 libre2-dev
dependency simdjson libsimdjson-dev
dependency utf8proc libutf8proc-dev
dependency date libhowardhinnant-date-dev
dependency googletest googletest
dependency tzdata tzdata

# The fake services run natively; the Windows tests reach them on 127.0.0.1.
note "building the native fake services"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -x "$root/build/vornex-fake-services" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build build -j "$jobs" --target vornex-fake-services >/dev/null

# One Wine prefix for every run, without a display; the build lists the tests under Wine already.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
[ -d "$WINEPREFIX" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
# One Wine server for the whole run, with Wine's own services started here: started by a test, they
# would keep its output open (CTest waits for it), and a test started as an idle server shut down
# would not start at all.
/usr/lib/wine/wineserver -w  # the one the prefix's creation started, if any, has ended
trap '/usr/lib/wine/wineserver -k' EXIT
/usr/lib/wine/wineserver -p
"$wine" wineboot </dev/null >/dev/null 2>&1 || true

note "cross-building the core and its tests"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVORNEX_WINDOWS_PREFIX="$prefix" -DVORNEX_TESTS_ONLY=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target core_tests

note "running the core tests under Wine"
log=$build/ctest.log
export VORNEX_FAKE_SERVICES=$root/build/vornex-fake-services
ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$log" | grep -vE '^\s+(Start|[0-9]+/[0-9]+ Test)' || true
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
echo "== $(($(date +%s) - started)) s"
if [ -z "$summary" ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
echo "$((total - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
