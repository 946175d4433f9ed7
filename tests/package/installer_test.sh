#!/usr/bin/env bash
# The Windows installer, made from the cross-built tree, under wine on Xvfb in
# a fresh prefix: a silent install into Common Files\VST3, the smoke host
# loading the bundle from there, the uninstall entry, an upgrade in place,
# the same version again, an older version refused over a newer one, and a
# silent uninstall that leaves nothing of Velmora and everything else.
#   usage: installer_test.sh WINDOWS_DIR OUT_DIR
# WINDOWS_DIR is where tools/windows/build-and-test.sh built (build/windows).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ "${1:-}" != --inside ]; then
    [ $# -eq 2 ] || { echo "usage: installer_test.sh WINDOWS_DIR OUT_DIR"; exit 2; }
    windows=$(cd "$1" && pwd)
    out=$(mkdir -p "$2" && cd "$2" && pwd)
    tree="$windows/build"
    version=$(sed -n 's/^project(Velmora VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$root/CMakeLists.txt")
    older=0.0.1
    [ "$version" != "$older" ] || { echo "installer: the project version must be newer than $older"; exit 1; }
    export WINEPREFIX="$out/wineprefix-installer" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    wineserver -k >/dev/null 2>&1 || true
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}" --inside "$version" "$older" "$tree" "$out"
fi

version=$2 older=$3 tree=$4 out=$5
: >"$out/installer-wine.log"
# The two installers are made while wine sets up the prefix.
bash "$root/tools/packaging/make-installer.sh" "$tree" "$out" >"$out/installer.path" &
making=$!
bash "$root/tools/packaging/make-installer.sh" "$tree" "$out/older" "$older" >"$out/older-installer.path" &
making_older=$!
wine wineboot --init >/dev/null 2>&1
wineserver -w
wait "$making" || { echo "installer: the $version installer could not be made"; exit 1; }
wait "$making_older" || { echo "installer: the $older installer could not be made"; exit 1; }
installer=$(cat "$out/installer.path")
older_installer=$(cat "$out/older-installer.path")
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes; made with the prefix in ${SECONDS} s"

built_dll="$tree/Velmora_artefacts/Release/VST3/Velmora.vst3/Contents/x86_64-win/Velmora.vst3"
smoke="$tree/tests/windows/velmora_windows_smoke_artefacts/Release/velmora_windows_smoke.exe"
drive="$WINEPREFIX/drive_c"
vst3_dir="$drive/Program Files/Common Files/VST3"
bundle="$vst3_dir/Velmora.vst3"
dll="$bundle/Contents/x86_64-win/Velmora.vst3"
program_dir="$drive/Program Files/Tarnwick"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'

source "$root/tools/checks.sh"
# A value of the uninstall entry, empty when there is none.
entry() {
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
run_wine() { # PROGRAM ARGS...: its exit status, after every wine process has ended
    set +e
    wine "$@" >>"$out/installer-wine.log" 2>&1
    local status=$?
    wineserver -w
    set -e
    return $status
}
status_of() { if run_wine "$@"; then echo 0; else echo $?; fi; }

# Another plug-in in the VST3 folder and a preset of the user's: both must stay.
mkdir -p "$vst3_dir/Other.vst3/Contents" "$drive/users/$(whoami)/AppData/Roaming/Tarnwick/Velmora/Presets"
echo other >"$vst3_dir/Other.vst3/Contents/other.txt"
preset="$drive/users/$(whoami)/AppData/Roaming/Tarnwick/Velmora/Presets/Mine.velmora"
echo mine >"$preset"

# An older release first, with a file of its own in the bundle.
check "the $older installer installs silently" [ "$(status_of "$older_installer" /S)" -eq 0 ]
check "the bundle is in C:\\Program Files\\Common Files\\VST3" [ -f "$dll" ]
check "the uninstall entry carries $older" [ "$(entry DisplayVersion)" = "$older" ]
echo "left from $older" >"$bundle/Contents/left-from-$older.txt"

# The release over it, in place.
check "the $version installer installs silently over $older" [ "$(status_of "$installer" /S)" -eq 0 ]
check "the installed DLL is the built one" cmp -s "$dll" "$built_dll"
check "no file of $older stays in the bundle" [ ! -e "$bundle/Contents/left-from-$older.txt" ]
check "the uninstall entry carries $version" [ "$(entry DisplayVersion)" = "$version" ]
check "the uninstall entry is named Velmora" [ "$(entry DisplayName)" = "Velmora" ]
check "the uninstall entry names the publisher" [ "$(entry Publisher)" = "Tarnwick" ]
size=$(entry EstimatedSize)
check "the uninstall entry gives the size ($size KiB)" [ $((size)) -gt 0 ]
uninstaller=$(entry UninstallString | tr -d '"')
check "the uninstall entry names the uninstaller ($uninstaller)" [ -f "$(winepath -u "$uninstaller" 2>/dev/null)" ]
check "one Velmora in the VST3 folder" [ "$(ls "$vst3_dir" | grep -ci velmora)" -eq 1 ]

# The same version again repairs; an older one over it is refused and changes nothing.
check "the same version installs again" [ "$(status_of "$installer" /S)" -eq 0 ]
check "  and the entry still carries $version" [ "$(entry DisplayVersion)" = "$version" ]
older_status=$(status_of "$older_installer" /S)
check "the $older installer refuses to replace $version (exit $older_status)" [ "$older_status" -ne 0 ]
check "  and leaves $version in place" [ "$(entry DisplayVersion)" = "$version" ]
check "  and its bundle" cmp -s "$dll" "$built_dll"

# A host loads the installed bundle from where every host looks.
set +e
wine "$smoke" 'C:\Program Files\Common Files\VST3\Velmora.vst3\Contents\x86_64-win\Velmora.vst3' >"$out/installer-smoke.log" 2>&1
smoke_status=$?
wineserver -w
set -e
grep -E '^(ok|FAIL):|passed, ' "$out/installer-smoke.log" | sed 's/^/    /' || tail -n 20 "$out/installer-smoke.log"
check "the smoke host loads the installed bundle and plays a note" [ "$smoke_status" -eq 0 ]
check "  and it reports $version" grep -q "^ok: version: $version.\?\$" "$out/installer-smoke.log"

# Removal.
check "the uninstaller runs silently" [ "$(status_of "$uninstaller" /S)" -eq 0 ]
check "no bundle is left" [ ! -e "$bundle" ]
check "the list of programs is still readable" wine reg query "${key%\\Velmora}" >/dev/null 2>&1
check "no uninstall entry is left" bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$key"
check "no uninstaller or its folder is left" [ ! -e "$program_dir" ]
check "the other plug-in stays" [ -f "$vst3_dir/Other.vst3/Contents/other.txt" ]
check "the user's preset stays" [ -f "$preset" ]

echo "installer: $passed passed, $failed failed, in ${SECONDS} s"
[ "$failed" -eq 0 ]
# The prefix (some 700 MB) stays only when something failed, to look into.
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
