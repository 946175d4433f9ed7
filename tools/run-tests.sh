#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}

bash "$root/tools/build.sh"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
