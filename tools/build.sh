#!/usr/bin/env bash
# Installs the dependencies, configures a Release build in build/ and builds
# the given targets (everything when none are given).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}

bash "$root/tools/setup-debian.sh"
source "$root/tools/ccache-env.sh"

generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${ccache_launcher[@]}"

targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
