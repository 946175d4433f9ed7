#!/usr/bin/env bash
# The main job: build the plug-in, install it for the current user, and render
# an audible demo straight from the engine.
#   VST3 bundle      -> ~/.vst3/Velmora.vst3
#   standalone app   -> ~/.local/bin/Velmora
#   demo             -> build/demo/velmora-demo.wav
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}

bash "$root/tools/build.sh" Velmora_VST3 Velmora_Standalone velmora_render_demo

artefacts="$build_dir/Velmora_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Velmora.vst3"
cp -R "$artefacts/VST3/Velmora.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/Standalone/Velmora" "$HOME/.local/bin/Velmora"

echo "installed: $HOME/.vst3/Velmora.vst3"
echo "installed: $HOME/.local/bin/Velmora"

mkdir -p "$build_dir/demo"
"$build_dir/velmora_render_demo" "$build_dir/demo/velmora-demo.wav"
