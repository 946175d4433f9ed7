#!/usr/bin/env bash
# Builds what a musician downloads into build/packages/: the Debian package
# (velmora_VERSION_amd64.deb) and the Windows installer
# (Velmora-VERSION-windows-x64-setup.exe, from the MinGW cross build), and
# prints their names, sizes and SHA-256 checksums.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}
packages="$build_dir/packages"

bash "$root/tools/build.sh" Velmora_VST3 Velmora_LV2 Velmora_Standalone velmora-render
VELMORA_WINDOWS_BUILD_ONLY=1 bash "$root/tools/windows/build-and-test.sh" "$build_dir/windows"

made=()
made+=("$(bash "$root/tools/packaging/make-deb.sh" "$build_dir" "$packages")")
made+=("$(bash "$root/tools/packaging/make-installer.sh" "$build_dir/windows/build" "$packages")")
echo "packages in $packages:"
for file in "${made[@]}"; do
    printf '  %-40s %10s bytes  sha256 %s\n' "$(basename "$file")" "$(stat -c %s "$file")" \
        "$(sha256sum "$file" | cut -d ' ' -f 1)"
done
