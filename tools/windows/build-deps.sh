#!/usr/bin/env bash
# Builds libjpeg-turbo and libpng as static libraries for 64-bit Windows from
# Debian's own source packages, with the project's MinGW toolchain. JUCE's
# Debian package expects these as system libraries; MinGW has no packages of
# them. Cached: does nothing when the prefix is complete.
#   usage: build-deps.sh PREFIX WORKDIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
prefix=$1
work=$2
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

if [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/include/jpegint.h" ]; then
    exit 0
fi
mkdir -p "$prefix" "$work"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian's source packages: a deb-src entry for bookworm's main archive.
sources=/etc/apt/sources.list.d/velmora-deb-src.sources
if ! apt-get source --print-uris libpng1.6 >/dev/null 2>&1; then
    as_root tee "$sources" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -q
fi

cd "$work"
for package in libjpeg-turbo libpng1.6; do
    if ! ls -d "$work/$package"-*/ >/dev/null 2>&1; then
        apt-get source -q "$package"
    fi
done
jpeg_src=$(ls -d "$work"/libjpeg-turbo-*/ | head -n 1)
png_src=$(ls -d "$work"/libpng1.6-*/ | head -n 1)

cmake -S "$jpeg_src" -B "$work/jpeg-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF
cmake --build "$work/jpeg-build" --target jpeg-static
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$work/jpeg-build/jconfig.h" "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$prefix/include/"
# JUCE reads libjpeg with JPEG_INTERNALS, which needs the internal header too.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
[ -f "$work/jpeg-build/jconfigint.h" ] && cp "$work/jpeg-build/jconfigint.h" "$prefix/include/"

cmake -S "$png_src" -B "$work/png-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
cmake --build "$work/png-build"
cmake --install "$work/png-build"
echo "windows deps: built into $prefix"
