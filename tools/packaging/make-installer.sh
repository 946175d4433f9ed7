#!/usr/bin/env bash
# Makes the Windows installer Velmora-VERSION-windows-x64-setup.exe with NSIS
# from the cross-built tree (tools/windows/build-and-test.sh builds it).
#   usage: make-installer.sh WINDOWS_TREE OUT_DIR [VERSION]
# WINDOWS_TREE is the cross build's CMake tree (build/windows/build). VERSION
# is the project's unless given (the tests make an older one to install over).
# Prints the installer's path. The installer appears whole or not at all.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: make-installer.sh WINDOWS_TREE OUT_DIR [VERSION]"; exit 2; }
tree=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
version=${3:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-installer: no x.y.z version (found '$version')" >&2; exit 1; }
bundle="$tree/Velmora_artefacts/Release/VST3/Velmora.vst3"
[ -d "$bundle" ] || { echo "make-installer: no bundle at $bundle: cross-build the VST3 first" >&2; exit 1; }
command -v makensis >/dev/null || { echo "make-installer: makensis is missing (tools/setup-debian.sh installs nsis)" >&2; exit 1; }

# The licence page: our notice, then the licence in full, with Windows line ends.
licence="$out/installer-licence.txt"
{ cat "$here/licence-notice.txt"; echo; cat /usr/share/common-licenses/GPL-3; } | sed 's/$/\r/' >"$licence"

installer="$out/Velmora-$version-windows-x64-setup.exe"
log="$out/makensis-$version.log"
if ! makensis -NOCD -V2 -DVERSION="$version" -DBUNDLE="$bundle" -DLICENCE="$licence" \
    -DOUTFILE="$installer.part" "$here/velmora.nsi" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$installer.part"
    exit 1
fi
mv "$installer.part" "$installer"
rm -f "$log"
rm -f "$licence"
echo "$installer"
