#!/usr/bin/env bash
# The Debian package, made from the built tree: its control data and paths,
# lintian without errors, and, unpacked into a scratch root (never installed
# on this machine), a VST3 bundle the project's VST3 host loads, an LV2 bundle
# lilv loads and a velmora-render that gives the project version.
#   usage: deb_test.sh BUILD_DIR OUT_DIR VST3_HOST_TESTS LV2_HOST_TESTS
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 4 ] || { echo "usage: deb_test.sh BUILD_DIR OUT_DIR VST3_HOST_TESTS LV2_HOST_TESTS"; exit 2; }
build=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
vst3_host=$3
lv2_host=$4
version=$(sed -n 's/^project(Velmora VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$root/CMakeLists.txt")

source "$root/tools/checks.sh"

package=$(bash "$root/tools/packaging/make-deb.sh" "$build" "$out")
echo "deb: $(basename "$package"), $(stat -c %s "$package") bytes"
check "the package is named velmora_${version}_amd64.deb" [ "$(basename "$package")" = "velmora_${version}_amd64.deb" ]

field() { dpkg-deb --field "$package" "$1"; }
check "Package: velmora" [ "$(field Package)" = velmora ]
check "Version: $version" [ "$(field Version)" = "$version" ]
check "Architecture: amd64" [ "$(field Architecture)" = amd64 ]
depends=$(field Depends)
echo "    Depends: $depends"
check "it depends on the C library" grep -q 'libc6 (>= ' <<<"$depends"
check "it depends on no -dev package" bash -c '! grep -q -- "-dev\b" <<<"$1"' _ "$depends"
dpkg-deb --info "$package" >"$out/deb-info.txt"
check "dpkg-deb --info reads it" grep -q "Description: " "$out/deb-info.txt"

dpkg-deb --contents "$package" | awk '{print $6}' | sed 's|^\./|/|' >"$out/deb-contents.txt"
for path in /usr/bin/Velmora /usr/bin/velmora-render \
    /usr/lib/vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so \
    /usr/lib/lv2/Velmora.lv2/manifest.ttl /usr/lib/lv2/Velmora.lv2/dsp.ttl /usr/lib/lv2/Velmora.lv2/libVelmora.so \
    /usr/share/man/man1/velmora-render.1.gz /usr/share/man/man1/Velmora.1.gz \
    /usr/share/applications/velmora.desktop /usr/share/icons/hicolor/scalable/apps/velmora.svg \
    /usr/share/doc/velmora/copyright; do
    check "it holds $path" grep -qx -- "$path" "$out/deb-contents.txt"
done
outside=$(grep -v -e '^/$' -e '^/usr/' "$out/deb-contents.txt" || true)
check "nothing outside /usr (found: ${outside:-none})" [ -z "$outside" ]

lintian --tag-display-limit 0 "$package" >"$out/lintian.txt" 2>&1 || true
sed 's/^/    /' "$out/lintian.txt"
check "lintian reports no errors" bash -c '! grep -q "^E: " "$1"' _ "$out/lintian.txt"

scratch="$out/deb-root"
rm -rf "$scratch"
dpkg-deb -x "$package" "$scratch"
check "velmora-render --version from the scratch root gives $version" \
    [ "$("$scratch/usr/bin/velmora-render" --version)" = "velmora-render $version" ]
check "the LV2 description carries $version" \
    grep -rqs "doap:revision \"$version\"" "$scratch/usr/lib/lv2/Velmora.lv2"

# The hosts load the bundles from the scratch root, and the version they are told is the project's.
vst3_status=0
VELMORA_VST3_BUNDLE="$scratch/usr/lib/vst3/Velmora.vst3" "$vst3_host" \
    --gtest_filter='Vst3Host.DescribesOneInstrumentClass:Vst3Host.FactoryReports*:Vst3Host.ProcessesABlockWithMidi' \
    >"$out/deb-vst3-host.log" 2>&1 || vst3_status=$?
tail -n 3 "$out/deb-vst3-host.log" | sed 's/^/    /'
check "the VST3 host test loads the unpacked bundle" [ "$vst3_status" -eq 0 ]
lv2_status=0
VELMORA_LV2_BUNDLE="$scratch/usr/lib/lv2/Velmora.lv2" "$lv2_host" >"$out/deb-lv2-host.log" 2>&1 || lv2_status=$?
tail -n 3 "$out/deb-lv2-host.log" | sed 's/^/    /'
check "lilv loads the unpacked LV2 bundle" [ "$lv2_status" -eq 0 ]

rm -rf "$scratch"
echo "deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
