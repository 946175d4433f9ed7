#!/usr/bin/env bash
# Renders the reference set used to check that a change leaves the sound
# alone: every factory preset, the built-in phrase without a preset at two
# rates, three rate and block-size mixes, each reverb type, ensemble mode and
# delay mode with raised mixes, and a worst case. Writes 32-bit float WAVs
# and md5sums.txt into the given folder.
#
#   bash tools/render-references.sh OUT_DIR [path/to/velmora-render]
#
# Compare two runs with: diff OUT_A/md5sums.txt OUT_B/md5sums.txt
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: render-references.sh OUT_DIR [velmora-render]}
render=${2:-"$root/build/velmora-render"}
[ -x "$render" ] || { echo "render-references: no renderer at $render" >&2; exit 2; }
mkdir -p "$out"

run() { # name, arguments...
    local name=$1
    shift
    "$render" --format f32 --out "$out/$name.wav" "$@" > /dev/null
}

for i in $(seq 0 49); do
    run "$(printf 'preset-%02d' "$i")" --preset "$i"
done
run phrase-48k
run phrase-192k --rate 192000 --block 333
run mix-44k-block1 --preset 12 --rate 44100 --block 1
run mix-96k-block4096 --preset 27 --rate 96000 --block 4096
run mix-22k-block17 --preset 41 --rate 22050 --block 17

effects=(--set tape=0.5 --set crush=0.3)
for t in 0 1 2 3 4; do
    run "reverb-$t" --set rtype=$t --set rmix=0.7 --set rdecay=4 "${effects[@]}"
done
for m in 0 1 2 3; do
    run "ensemble-$m" --set ensmode=$m --set ens=1 --set ensrate=2 "${effects[@]}"
done
for m in 0 1 2 3; do
    run "delay-$m" --set dmode=$m --set dmix=0.6 --set dfb=0.7 "${effects[@]}"
done
run worst-case --set unison=3 --set o1wave=6 --set o2wave=5 --set fm=0.6 --set ring=0.5 --set sync=1 \
    --set reso=0.9 --set rtype=3 --set rmix=0.5 --set dmix=0.5 --set ens=1 --set ensmode=1 \
    --set tape=0.8 --set crush=0.5 --set sub=0.5 --set noise=0.3 --set lpw=0.5 --set lfilt=0.5

(cd "$out" && md5sum ./*.wav > md5sums.txt)
echo "render-references: $(ls "$out"/*.wav | wc -l) renders in $out"
