#!/usr/bin/env bash
# The main job: build the plug-in and install it for the current user.
#   VST3 bundle      -> ~/.vst3/Velmora.vst3
#   standalone app   -> ~/.local/bin/Velmora
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}

bash "$root/tools/build.sh" Velmora_VST3 Velmora_Standalone

artefacts="$build_dir/Velmora_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Velmora.vst3"
cp -R "$artefacts/VST3/Velmora.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/Standalone/Velmora" "$HOME/.local/bin/Velmora"

echo "installed: $HOME/.vst3/Velmora.vst3"
echo "installed: $HOME/.local/bin/Velmora"
