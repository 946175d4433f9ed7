#!/usr/bin/env bash
# Builds the editor's open/close program under AddressSanitizer in its own
# tree and runs it; a leak or a memory error fails the run.
#   usage: build-and-run.sh OUTPUT_DIR
# The tree stays in OUTPUT_DIR, so later runs only rebuild what changed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 1 ] || { echo "usage: build-and-run.sh OUTPUT_DIR"; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)

generator=()
[ -f "$out/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$here" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$out" --parallel "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
exe=$(find "$out/velmora_editor_asan_artefacts" -name velmora_editor_asan -type f | head -n 1)
[ -n "$exe" ] || { echo "editor asan: the program was not built"; exit 1; }
# JUCE's assertions and leak detector only print: they fail the run here.
log="$out/run.log"
status=0
"$exe" 2>&1 | tee "$log" || status=$?
if grep -q -e "JUCE Assertion failure" -e "Leaked objects detected" "$log"; then
    echo "editor asan: JUCE reported an assertion failure or a leak"
    exit 1
fi
exit "$status"
