#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST3 from this tree with MinGW-w64 and runs
# the Windows smoke host against it under wine (headless, on Xvfb).
#   usage: build-and-test.sh [OUTPUT_DIR]     (default: build/windows)
# With VELMORA_WINDOWS_BUILD_ONLY=1 it builds and stops there.
# The target libraries, the build tree and the wine prefix are cached in
# OUTPUT_DIR; the target libraries also in the user's cache folder (a fresh
# clone takes them from there), the compiled objects in ccache. The bundle lands in
#   OUTPUT_DIR/build/Velmora_artefacts/Release/VST3/Velmora.vst3
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build/windows}" && cd "${1:-$root/build/windows}" && pwd)
objdump=x86_64-w64-mingw32-objdump
source "$root/tools/ccache-env.sh"

# The target libraries depend only on how they are built: kept once per
# version of the build script and the toolchain file.
deps="$out/deps/prefix"
deps_key=$(cat "$root/tools/windows/build-deps.sh" "$root/cmake/mingw-w64-x86_64.cmake" | sha256sum | cut -c 1-16)
deps_cache="${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps-$deps_key"
if [ ! -d "$deps" ] && [ -f "$deps_cache/complete" ]; then
    mkdir -p "$out/deps"
    cp -a "$deps_cache/prefix" "$deps"
fi
bash "$root/tools/windows/build-deps.sh" "$deps" "$out/deps/work"
if [ ! -f "$deps_cache/complete" ]; then
    # Copied whole, then marked: a run that stops half way leaves no half cache.
    rm -rf "$deps_cache" && mkdir -p "$deps_cache"
    cp -a "$deps" "$deps_cache/prefix" && touch "$deps_cache/complete"
fi
export VELMORA_WINDOWS_DEPS="$deps"

# The JUCE of the build machine: its CMake code and juceaide serve the cross build too.
juce_config=$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake 2>/dev/null | head -n 1)
[ -n "$juce_config" ] || { echo "windows: JUCE's CMake package is missing"; exit 1; }

generator=()
[ -f "$out/build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$out/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_WINDOWS_DEPS="$VELMORA_WINDOWS_DEPS" "${ccache_launcher[@]}"
cmake --build "$out/build" --parallel "$(nproc)" --target Velmora_VST3 velmora_windows_smoke
# tools/package.sh wants the bundle only.
[ "${VELMORA_WINDOWS_BUILD_ONLY:-0}" != 1 ] || exit 0

dll="$out/build/Velmora_artefacts/Release/VST3/Velmora.vst3/Contents/x86_64-win/Velmora.vst3"
smoke="$out/build/tests/windows/velmora_windows_smoke_artefacts/Release/velmora_windows_smoke.exe"

source "$root/tools/checks.sh"

# The DLL exports the three VST3 entry points and nothing else of its own ...
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -E '^[[:space:]]*\[ *[0-9]+\] [A-Za-z_]+$' | awk '{print $NF}' | sort | tr '\n' ' ')
status=0
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || status=1
verdict $status "exports exactly GetPluginFactory, InitDll, ExitDll (found: $exports)"

# ... and imports only Windows' own DLLs: the C++ runtime and every library is linked in.
system_dlls='^(advapi32|comdlg32|dxgi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32|version|wininet|winmm|ws2_32|wsock32|opengl32|dwmapi|crypt32|comctl32|uuid|rpcrt4|setupapi|d2d1|dwrite|d3d11|bcrypt|ntdll)\.dll$'
imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print tolower($3)}')
foreign=$(grep -vE "$system_dlls" <<<"$imports" || true)
status=0
[ -z "$foreign" ] || status=1
verdict $status "imports only system DLLs (foreign: ${foreign:-none})"

# One X server for the whole wine session: a wineserver left running from an
# earlier session would keep the display of a server that is gone, and windows
# (and DXGI) would fail.
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VELMORA_SMOKE="$smoke" VELMORA_DLL="$dll" VELMORA_SMOKE_LOG="$out/smoke.log"
wineserver -k >/dev/null 2>&1 || true
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    [ -f "$WINEPREFIX/system.reg" ] || wine wineboot --init >/dev/null 2>&1
    wine "$VELMORA_SMOKE" "$(winepath -w "$VELMORA_DLL")" >"$VELMORA_SMOKE_LOG" 2>&1
    status=$?
    wineserver -w
    exit $status'
smoke_status=$?
set -e
grep -E '^(ok|FAIL):|passed, ' "$out/smoke.log" || tail -n 40 "$out/smoke.log"
verdict "$smoke_status" "the smoke host passed under wine"

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
