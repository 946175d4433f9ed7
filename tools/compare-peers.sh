#!/usr/bin/env bash
# Measures Velmora's speed side by side with two lean peers from Debian:
# synthv1 (LV2) and amsynth (DSSI), as % of one core spent inside each
# plug-in's process calls at 48 kHz in 256-frame blocks. Velmora runs as its
# LV2 bundle through the same host as synthv1.
#
# Cases: 12 held voices of the default patch, in 256-frame blocks and in the
# 32-frame blocks of a host at low latency; idle (one short note, then 20 s
# measured from 20 s on, long after the tails); and, for Velmora alone, the
# worst case (12 voices x 4 unison copies, WAVE against METAL, FM, ring,
# resonant filter, every effect on), also as a multiple of real time.
#
# The programs take turns within each round and the best of the rounds counts,
# so other work on the machine costs as little as it can. Prints a Markdown
# table; every run's full report goes to build/peers/compare-peers.log.
#
#   bash tools/compare-peers.sh [--rounds N] [--lv2 path/to/Velmora.lv2]
#
# Runs by hand (never in CI). Installs the two peers and the headers the
# render hosts need with apt-get when they are missing (as root).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORA_BUILD_DIR:-"$root/build"}
me=compare-peers

fail() {
    echo "$me: $*" >&2
    exit 2
}

rounds=5
bundle=""
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds)
        [ $# -ge 2 ] || fail "--rounds needs a number"
        if ! [[ "$2" =~ ^[0-9]{1,2}$ ]] || [ "$2" -lt 1 ] || [ "$2" -gt 50 ]; then
            fail "--rounds wants a whole number from 1 to 50, not '$2'"
        fi
        rounds=$((10#$2))
        shift 2
        ;;
    --lv2)
        [ $# -ge 2 ] || fail "--lv2 needs the path of a Velmora.lv2 bundle"
        [ -f "$2/manifest.ttl" ] || fail "--lv2: '$2' is not an LV2 bundle (no manifest.ttl)"
        bundle=$(cd "$2" && pwd)
        shift 2
        ;;
    -h | --help)
        sed -n '2,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) fail "unknown argument '$1' (try --help)" ;;
    esac
done

# --- the peers and the hosts' build dependencies --------------------------
packages=(synthv1-lv2 amsynth liblilv-dev libsndfile1-dev lv2-dev dssi-dev ladspa-sdk libasound2-dev gcc pkg-config)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || fail "missing packages (${missing[*]}); run as root to install them"
    echo "$me: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >&2 ||
        fail "apt-get could not install ${missing[*]}"
fi

# --- Velmora's LV2 bundle ---------------------------------------------------
if [ -z "$bundle" ]; then
    bundle="$build_dir/Velmora_artefacts/Release/LV2/Velmora.lv2"
    if [ ! -f "$bundle/manifest.ttl" ]; then
        echo "$me: building Velmora_LV2 in $build_dir" >&2
        VELMORA_BUILD_DIR="$build_dir" bash "$root/tools/build.sh" Velmora_LV2 >&2
    fi
    [ -f "$bundle/manifest.ttl" ] || fail "no LV2 bundle at $bundle after the build"
fi

# --- the render hosts ---------------------------------------------------------
out="$build_dir/peers"
mkdir -p "$out"
cflags=(-std=gnu11 -O2 -Wall -Wextra -Wshadow -Wpedantic -Werror)
# shellcheck disable=SC2046
gcc "${cflags[@]}" -o "$out/lv2render" "$root/tools/peers/lv2render.c" \
    $(pkg-config --cflags --libs lilv-0 sndfile) -lm || fail "lv2render did not build"
# shellcheck disable=SC2046
gcc "${cflags[@]}" -o "$out/dssirender" "$root/tools/peers/dssirender.c" \
    $(pkg-config --cflags --libs sndfile) -ldl -lm || fail "dssirender did not build"

# --- the runs ---------------------------------------------------------------
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A throw-away home (amsynth and synthv1 write their settings there), and an
# LV2 path that holds nothing but the bundle measured.
mkdir -p "$scratch/home/.local/share" "$scratch/runtime" "$scratch/velmora-lv2" "$scratch/peer-lv2"
chmod 700 "$scratch/runtime"
ln -s "$bundle" "$scratch/velmora-lv2/Velmora.lv2"
ln -s /usr/lib/lv2/synthv1.lv2 "$scratch/peer-lv2/synthv1.lv2"
for vocabulary in /usr/lib/lv2/*.lv2; do # the LV2 core and extension bundles the plug-ins' data refers to
    if grep -q "lv2:Specification" "$vocabulary/manifest.ttl" 2>/dev/null; then
        ln -s "$vocabulary" "$scratch/velmora-lv2/"
        ln -s "$vocabulary" "$scratch/peer-lv2/"
    fi
done
log="$out/compare-peers.log"
: >"$log"

velmora_uri=https://tarnwick.com/plugins/velmora
synthv1_uri=http://synthv1.sourceforge.net/lv2
amsynth_so=/usr/lib/dssi/amsynth_dssi.so

held=(-p 12 -H 10 -t 10)
held32=("${held[@]}" -b 32)
idle=(-n 60 -H 0.05 -I 20 -t 40)
worst=(-s unison=3 -s spread=1 -s o1wave=6 -s o2wave=5 -s fm=1 -s ring=1 -s sub=0.5 -s noise=0.2
    -s ftype=0 -s reso=0.95 -s fdrive=0.8 -s lpitch=0.3 -s drift=1
    -s crush=0.5 -s tape=0.8 -s ensmode=3 -s ens=1 -s ensrate=2
    -s dmode=1 -s dsync=0 -s dfb=1 -s dmix=0.5 -s rtype=3 -s rdecay=6 -s rmix=0.6)

# run PROGRAM CASE: one render; sets $pct (the case's % of one core) and $peak.
run() {
    local program=$1 case=$2 args=() cmd=()
    case $case in
    held) args=("${held[@]}") ;;
    held32) args=("${held32[@]}") ;;
    idle) args=("${idle[@]}") ;;
    worst) args=("${held[@]}" "${worst[@]}") ;;
    esac
    case $program in
    velmora) cmd=(env LV2_PATH="$scratch/velmora-lv2" "$out/lv2render" "$velmora_uri" -) ;;
    synthv1) cmd=(env LV2_PATH="$scratch/peer-lv2" QT_QPA_PLATFORM=offscreen "$out/lv2render" "$synthv1_uri" -) ;;
    amsynth) cmd=("$out/dssirender" "$amsynth_so" -) ;;
    esac
    echo "### $program $case: ${cmd[*]} ${args[*]}" >>"$log"
    local report
    report=$(HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" "${cmd[@]}" "${args[@]}" 2>&1) ||
        { echo "$report" >>"$log"; fail "$program ($case) failed; see $log"; }
    echo "$report" >>"$log"
    local result
    result=$(grep '^result:' <<<"$report") || fail "$program ($case) gave no result; see $log"
    local key=held_pct
    [ "$case" = idle ] && key=idle_pct
    pct=$(sed -n "s/.* $key=\([0-9.]*\).*/\1/p" <<<"$result")
    peak=$(sed -n 's/.* peak=\([0-9.]*\).*/\1/p' <<<"$result")
}

declare -A best
keep_best() { # key value
    if [ -z "${best[$1]:-}" ] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then
        best[$1]=$2
    fi
}

programs=(velmora synthv1 amsynth)
plural=s
[ "$rounds" -eq 1 ] && plural=""
echo "$me: $rounds round$plural of ${programs[*]} (about 10 s each)" >&2
for ((r = 0; r < rounds; ++r)); do
    # Each round starts with the next program, so none always runs first.
    order=()
    for ((k = 0; k < 3; ++k)); do order+=("${programs[$(((r + k) % 3))]}"); done
    for case in held held32 idle worst; do
        for program in "${order[@]}"; do
            [ "$case" = worst ] && [ "$program" != velmora ] && continue
            run "$program" "$case"
            if [ "$case" != idle ] && awk -v p="$peak" 'BEGIN { exit !(p < 1e-4) }'; then
                fail "$program ($case) made no sound; see $log"
            fi
            keep_best "$program.$case" "$pct"
        done
    done
    echo "$me: round $((r + 1)) of $rounds done" >&2
done

fmt() { awk -v v="$1" 'BEGIN { printf (v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : v >= 0.1 ? "%.3f" : "%.4f"), v }'; }
realtime() { awk -v v="$1" 'BEGIN { printf "%.1f", 100 / v }'; }

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo
echo "% of one core inside the plug-ins' process calls, 48 kHz, 256-frame blocks unless said, best of $rounds round$plural"
echo "($(date -u '+%Y-%m-%d'), $(nproc) cores, ${cpu:-unknown CPU}):"
echo
echo "| case | Velmora | synthv1 | amsynth |"
echo "|---|---:|---:|---:|"
echo "| 12 held voices, default patch | $(fmt "${best[velmora.held]}") % | $(fmt "${best[synthv1.held]}") % | $(fmt "${best[amsynth.held]}") % |"
echo "| same, 32-frame blocks | $(fmt "${best[velmora.held32]}") % | $(fmt "${best[synthv1.held32]}") % | $(fmt "${best[amsynth.held32]}") % |"
echo "| idle (no notes, tails died away) | $(fmt "${best[velmora.idle]}") % | $(fmt "${best[synthv1.idle]}") % | $(fmt "${best[amsynth.idle]}") % |"
echo "| worst case: 12 voices x 4 copies, WAVE against METAL, FM, ring, resonant filter, every effect on | $(fmt "${best[velmora.worst]}") % = $(realtime "${best[velmora.worst]}")x real time | | |"
