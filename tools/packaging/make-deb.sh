#!/usr/bin/env bash
# Makes the Debian package velmora_VERSION_amd64.deb from a built tree: the
# VST3 and LV2 bundles, the standalone program and velmora-render, stripped,
# with their manual pages, the menu entry and icon, and the run-time
# dependencies read from the binaries by dpkg-shlibdeps.
#   usage: make-deb.sh BUILD_DIR OUT_DIR
# Prints the package's path. The package appears whole or not at all.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: make-deb.sh BUILD_DIR OUT_DIR"; exit 2; }
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "make-deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }
artefacts="$build/Velmora_artefacts/Release"
vst3="$artefacts/VST3/Velmora.vst3"
lv2="$artefacts/LV2/Velmora.lv2"
standalone="$artefacts/Standalone/Velmora"
render="$build/velmora-render"
for built in "$vst3" "$lv2" "$standalone" "$render"; do
    [ -e "$built" ] || { echo "make-deb: $built is missing: build Velmora_VST3, Velmora_LV2, Velmora_Standalone and velmora-render first" >&2; exit 1; }
done

# The files carry the time of the last commit, so the same tree gives the same package.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$epoch
day=$(date -u -d "@$epoch" +%Y-%m-%d)

stage="$out/deb-stage"
work="$out/deb-work"
rm -rf "$stage" "$work"
mkdir -p "$stage/DEBIAN" "$work/debian"
usr="$stage/usr"
install -d "$usr/bin" "$usr/lib/vst3" "$usr/lib/lv2" "$usr/share/man/man1" "$usr/share/applications" \
    "$usr/share/icons/hicolor/scalable/apps" "$usr/share/doc/velmora"
cp -r "$vst3" "$usr/lib/vst3/"
cp -r "$lv2" "$usr/lib/lv2/"
cp "$standalone" "$usr/bin/Velmora"
cp "$render" "$usr/bin/velmora-render"
find "$usr/lib" -name '*.so' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
strip --remove-section=.comment --remove-section=.note "$usr/bin/Velmora" "$usr/bin/velmora-render"

for page in velmora-render Velmora; do
    sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$day/g" "$here/$page.1.in" | gzip -9n >"$usr/share/man/man1/$page.1.gz"
done
cp "$here/velmora.desktop" "$usr/share/applications/velmora.desktop"
cp "$here/velmora.svg" "$usr/share/icons/hicolor/scalable/apps/velmora.svg"
cp "$here/copyright" "$usr/share/doc/velmora/copyright"
maintainer="Tarnwick <velmora@tarnwick.com>"
{
    echo "velmora ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version; what it holds is in CHANGELOG.md of the sources."
    echo
    echo " -- $maintainer  $(date -u -R -d "@$epoch")"
} | gzip -9n >"$usr/share/doc/velmora/changelog.gz"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$usr/bin/Velmora" "$usr/bin/velmora-render"

# The run-time dependencies: the packages of the shared libraries the binaries link.
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: amd64\n' >"$work/debian/control"
mapfile -t binaries < <(find "$usr/bin" "$usr/lib" -type f \( -name '*.so' -o -perm -0100 \))
depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" 2>"$work/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat >"$stage/DEBIAN/control" <<CONTROL
Package: velmora
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$usr" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Description: polyphonic synthesizer for cold, dark early-1980s sounds
 Velmora is a polyphonic software synthesizer: twelve voices of two
 oscillators each, a filter with drive, two envelopes, an LFO, an
 arpeggiator and an effects chain (sampler grit, cassette, ensemble, delay,
 reverb), with 50 factory presets.
 .
 This package holds the VST3 plug-in, the LV2 plug-in, the standalone
 program Velmora and the offline renderer velmora-render.
CONTROL
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs -d '\n' md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$epoch" {} +

package="$out/velmora_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package.part" >/dev/null
mv "$package.part" "$package"
rm -rf "$stage" "$work"
echo "$package"
