# Shared steps of the Ardour suite, sourced by the daw_*_test.sh scripts.
#
# Each test runs with its own fresh HOME and VST3_PATH in a scratch folder
# under the build tree, on a copy of the built bundle, and every Ardour step
# has a timeout. Anything Ardour prints at warning level or above fails the
# test, apart from the lines in known_ardour_noise.

set -u

bundle=${1:?usage: daw_*_test.sh path/to/Velmora.vst3 path/to/velmora_daw_probe scratch-folder}
probe=${2:?missing the probe program}
scratch=${3:?missing the scratch folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
session_script="$here/velmora_session.lua"
rate=48000
failures=0

# Ardour lines that are about Ardour's own set-up, not about the plug-in.
known_ardour_noise='Falling back to Reasonable Synth for Midi Audition'

check() { # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

finish() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
    echo "passed"
    exit 0
}

give_up() {
    echo "FAIL: $*"
    exit 1
}

for tool in ardour7-lua ardour7-export /usr/lib/ardour7/ardour-vst3-scanner timeout stdbuf base64; do
    command -v "$tool" >/dev/null || give_up "$tool is missing"
done
[ -d "$bundle" ] || give_up "no bundle at $bundle"

rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/vst3"
scratch=$(cd "$scratch" && pwd)
export HOME="$scratch/home"
export VST3_PATH="$scratch/vst3"
unset ARDOUR_CONFIG_PATH ARDOUR_DATA_PATH

# Ardour trusts its scan of a module only when the module is older than the
# scan, in whole seconds: copy the bundle and back-date the module first.
cp -a "$bundle" "$VST3_PATH/"
find "$VST3_PATH" -type f -name '*.so' -exec touch -d '-10 seconds' {} +
scan_report=$(LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f -v \
    "$VST3_PATH/$(basename "$bundle")" 2>&1)
grep -qF "Found Plugin: Velmora" <<<"$scan_report" || { echo "$scan_report"; give_up "the scanner did not find Velmora"; }

# Warning, error and fatal lines of an Ardour tool's output, less the known ones.
complaints() {
    grep -E '^\[(WARNING|ERROR|FATAL)\]' "$1" | grep -vF "$known_ardour_noise"
}

# ardour_lua LOG COMMAND DIR NAME [key=value ...]: runs the session script;
# its output lands in LOG. Fails on a script failure or a complaint.
ardour_lua() {
    local log=$1
    shift
    timeout 60 stdbuf -oL -eL ardour7-lua "$session_script" "$@" >"$log" 2>&1
    local status=$?
    if [ "$status" -ne 0 ] || ! grep -q '^DONE$' "$log" || grep -q '^FAIL' "$log"; then
        echo "--- ardour7-lua $* (exit $status):"
        cat "$log"
        give_up "the Ardour session step '$2 $3' did not finish"
    fi
    if complaints "$log" >/dev/null; then
        echo "FAIL: Ardour complained while running '$2 $3':"
        complaints "$log"
        failures=$((failures + 1))
    fi
}

# Lines of one kind (PARAM, PROGRAM) from a session log.
lines_of() { grep "^$1 " "$2"; }

# The host's normalised value of parameter INDEX in a session log.
param_value() { awk -v i="$2" '$1 == "PARAM" && $2 == i { print $3 }' "$1"; }

# export_session DIR NAME SECONDS OUT.wav: renders the session's first SECONDS
# offline. Ardour's command-line export renders only the session range, which
# its Lua cannot create, so the saved state gets one. Ardour 7's export tool
# hangs before rendering in roughly one run of five, with or without Velmora in
# the session (its butler thread and the export's start wait on each other),
# and now and then aborts after writing a complete file. So each try has a
# timeout several times the few seconds a good export takes, a complete file is
# accepted, and up to eight tries are made: three hangs in a row were seen.
export_session() {
    local dir=$1 name=$2 seconds=$3 out=$4
    local file="$dir/$name.ardour"
    local per_second
    per_second=$(sed -n 's/.*superclocks-per-second="\([0-9]*\)".*/\1/p' "$file" | head -n 1)
    per_second=${per_second:-282240000}
    local end=$((seconds * per_second))
    local range="<Locations><Location id=\"4242424242\" name=\"session\" start=\"a0\" end=\"a$end\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>"
    sed -i "s|<Locations/>|$range|" "$file"
    grep -q 'IsSessionRange' "$file" || give_up "no session range in $file"

    local try frames
    for try in 1 2 3 4 5 6 7 8; do
        rm -f "$out"
        timeout 20 ardour7-export -b float -o "$out" "$dir" "$name" >"$out.log" 2>&1
        frames=$("$probe" info "$out" 2>/dev/null | sed -n 's/^frames=\([0-9]*\).*/\1/p')
        if [ "${frames:-0}" -eq $((seconds * rate)) ]; then
            if complaints "$out.log" >/dev/null; then
                echo "FAIL: Ardour complained while exporting $name:"
                complaints "$out.log"
                failures=$((failures + 1))
            fi
            return 0
        fi
        echo "note: export of $name, try $try, gave no complete file"
        tail -n 5 "$out.log"
    done
    give_up "no complete export of $name after eight tries"
}

# The plug-in's own saved state, as Ardour stores it in a session file: the
# XML text of the last Velmora chunk (VST3 preset container around it).
plugin_state_xml() {
    sed -n '/type="vst3"/,/<\/vst3>/p' "$1" | sed -n 's/.*<chunk>\([^<]*\)<\/chunk>.*/\1/p' | tail -n 1 |
        base64 -d 2>/dev/null | tr -d '\0' | grep -ao '<Velmora[^>]*>.*</Velmora>'
}

# within A B TOLERANCE: |A - B| <= TOLERANCE
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
