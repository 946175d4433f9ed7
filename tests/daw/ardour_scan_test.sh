#!/usr/bin/env bash
# Scans the bundle with Ardour's VST3 scanner, a host independent of JUCE.
# The scanner exits 0 even when loading fails, so its report is read instead.
set -u
bundle=${1:?usage: ardour_scan_test.sh path/to/Velmora.vst3}
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "FAIL: $scanner is missing"; exit 1; }

report=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$bundle" 2>&1)
echo "$report"

failures=0
expect() {
    if grep -qF -- "$1" <<<"$report"; then
        echo "ok: $1"
    else
        echo "FAIL: missing '$1'"
        failures=$((failures + 1))
    fi
}

expect "FactoryInfo: 'Tarnwick'"
expect "Class: 0 'Velmora' 'Audio Module Class'"
expect "Found Plugin: Velmora"
expect 'name="Velmora"'
expect 'vendor="Tarnwick"'
expect 'category="Instrument|Synth"'
expect 'version="1.0.0"'
expect 'sdk-version="VST 3.'
expect 'n_inputs="0"'
expect 'n_outputs="2"'
expect 'n_midi_inputs="1"'
expect 'n_midi_outputs="0"'
expect "media: kEvent dir: kInput type: kMain n_busses: 1"
expect "VST3: - bus: 0 count: 16"

if grep -qiE 'error|cannot|failed' <<<"$report"; then
    echo "FAIL: the scanner reported a problem"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "ardour scan passed"
