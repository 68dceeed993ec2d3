#!/usr/bin/env bash
# Builds the Debian package from an existing build folder (no compilation) and checks it: its
# contents, its dependencies, lintian with no error, the desktop entry and the AppStream entry.
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

package=$("$root/scripts/package.sh" --no-build "$build" "$out")
[ -f "$package" ] || fail "no package at $package"
version=$(sed -nE 's/^project\(vornex VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ "$(basename "$package")" = "vornex_${version}_$(dpkg --print-architecture).deb" ] || fail "named $(basename "$package")"

echo "== contents"
dpkg-deb --contents "$package" | tee "$out/contents"
for path in ./usr/bin/vornex ./usr/bin/vornex-headless ./usr/share/applications/tv.vornex.Player.desktop \
            ./usr/share/metainfo/tv.vornex.Player.metainfo.xml ./usr/share/doc/vornex/copyright; do
  grep -qE " $path\$" "$out/contents" || fail "$path missing"
done
for size in 16 24 32 48 64 128 256; do
  grep -qE " ./usr/share/icons/hicolor/${size}x${size}/apps/vornex.png\$" "$out/contents" || fail "no ${size}px icon"
done

dpkg-deb --extract "$package" "$out/tree"
# The interface travels inside the programs: the page's own markup is in both.
marker=$(grep -m1 -o '<title>[^<]*</title>' "$root/ui/index.html")
for program in vornex vornex-headless; do
  grep -qF "$marker" "$out/tree/usr/bin/$program" || fail "$program carries no interface"
done
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 \
      "$out/tree/usr/share/icons/hicolor/48x48/apps/vornex.png")" = "48,48" ] || fail "the 48px icon is not 48x48"

echo "== dependencies"
depends=$(dpkg-deb --field "$package" Depends)
echo "$depends"
for needed in libc6 libvlc5 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 vlc-plugin-base; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done

echo "== desktop entry and AppStream"
desktop-file-validate "$out/tree/usr/share/applications/tv.vornex.Player.desktop"
appstreamcli validate --no-net "$out/tree/usr/share/metainfo/tv.vornex.Player.metainfo.xml"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$package" | tee "$out/lintian"
if grep -q '^E:' "$out/lintian"; then fail "lintian reports errors"; fi
echo "package ok"
