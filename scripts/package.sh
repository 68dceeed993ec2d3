#!/usr/bin/env bash
# Builds vornex_<version>_<arch>.deb from a build folder: both programs (the interface is carried
# inside them), the desktop entry, the icons, the AppStream entry and the Debian packages they link.
#
#   scripts/package.sh [--no-build] [BUILD_DIR] [OUTPUT_DIR]     (defaults: build, build)
#
# Without --no-build it first brings the two programs up to date in BUILD_DIR (nothing when they are).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_first=1
if [ "${1:-}" = "--no-build" ]; then
  build_first=0
  shift
fi
build=$(realpath "${1:-$root/build}")
output=$(realpath -m "${2:-$build}")

version=$(sed -nE 's/^project\(vornex VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

if [ "$build_first" = 1 ]; then
  cmake --build "$build" --target vornex vornex-headless
fi
for program in vornex vornex-headless; do
  [ -x "$build/$program" ] || { echo "package: $build/$program is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/vornex"
doc="$tree/usr/share/doc/vornex"
install -d "$tree/DEBIAN" "$tree/usr/bin" "$tree/usr/share/applications" "$tree/usr/share/metainfo" "$doc"

for program in vornex vornex-headless; do
  install -m 0755 "$build/$program" "$tree/usr/bin/$program"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$tree/usr/bin/$program"
done

app_id=tv.vornex.Player
install -m 0644 "$root/packaging/$app_id.desktop" "$tree/usr/share/applications/$app_id.desktop"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%Y-%m-%d)/" "$root/packaging/$app_id.metainfo.xml" \
  >"$tree/usr/share/metainfo/$app_id.metainfo.xml"
chmod 0644 "$tree/usr/share/metainfo/$app_id.metainfo.xml"
install -d "$tree/usr/share/man/man1"
for page in vornex vornex-headless; do
  gzip -9n -c "$root/packaging/$page.1" >"$tree/usr/share/man/man1/$page.1.gz"
  chmod 0644 "$tree/usr/share/man/man1/$page.1.gz"
done

# The interface's own icon (256 px) at the sizes desktops look for; ffmpeg scales it.
for size in 16 24 32 48 64 128 256; do
  folder="$tree/usr/share/icons/hicolor/${size}x${size}/apps"
  install -d "$folder"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$root/ui/app-icon.png" \
    -vf "scale=${size}:${size}:flags=lanczos" -frames:v 1 "$folder/vornex.png"
  chmod 0644 "$folder/vornex.png"
done

install -m 0644 "$root/packaging/copyright" "$doc/copyright"
cat >"$work/changelog" <<CHANGELOG
vornex ($version) stable; urgency=medium

  * Release $version.

 -- VORNEX <support@vornex.invalid>  $(date -u -R)
CHANGELOG
gzip -9n -c "$work/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The libraries the programs link, as Debian package dependencies; libVLC's plug-ins are loaded at
# run time, so their packages are named by hand.
mkdir -p "$work/debian"
printf 'Source: vornex\n\nPackage: vornex\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O "$tree/usr/bin/vornex" "$tree/usr/bin/vornex-headless" 2>/dev/null |
         sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
depends="$shlibs, vlc-plugin-base, vlc-plugin-video-output, xdg-utils"

size=$(du -sk --exclude=DEBIAN "$tree/usr" | cut -f1)
cat >"$tree/DEBIAN/control" <<CONTROL
Package: vornex
Version: $version
Architecture: $arch
Maintainer: VORNEX <support@vornex.invalid>
Installed-Size: $size
Depends: $depends
Section: video
Priority: optional
Description: desktop player for IPTV subscriptions (VORNEX TV & ZAVORI)
 Plays the live channels, movies and series of an IPTV subscription offered
 through the VORNEX panel: programme guide, pause and rewind on live TV,
 catch-up, resume points, favourites, several accounts, family profiles and
 parental control. The interface is French.
 .
 vornex opens the player in a window; vornex-headless serves the same player
 to a browser of this machine without a window.
CONTROL

mkdir -p "$output"
package="$output/vornex_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$package" >/dev/null
echo "$package"
