#!/usr/bin/env bash
# Velmora's sound as Ardour renders it offline: a phrase whose notes start at
# their exact samples and sound at their pitch, the default sound, and an
# arpeggiator preset stepping at the session's tempo.
source "$(dirname "${BASH_SOURCE[0]}")/daw_lib.sh"

# Host parameter indexes (table order) and normalised positions.
sine='0:0.5'        # OSC 1 Wave SINE (3 of 0..6)
quiet_osc2='9:0'    # OSC 2 Level 0
open_filter='18:1'  # FILTER Cutoff 20 kHz
short_release='31:0' # AMP ENV Release 1 ms
dry='48:0,50:0,52:0,59:0,64:0' # no drift, cassette, ensemble, delay or reverb
clean="$sine,$quiet_osc2,$open_filter,$short_release,$dry"

note_hz() { awk -v n="$1" 'BEGIN { printf "%.4f", 440 * 2 ^ ((n - 69) / 12) }'; }

# Every sample finite and within full scale.
check_output_range() {
    local info
    info=$("$probe" info "$1")
    echo "  $info"
    grep -q 'nonfinite=0' <<<"$info" &&
        awk -v p="$(sed -n 's/.*peak=\([0-9.]*\).*/\1/p' <<<"$info")" 'BEGIN { exit !(p > 0.01 && p <= 1.0) }'
}

# onset_at FILE POSITION [SLACK]: the sound starts at POSITION after silence
# (or up to SLACK samples later).
onset_at() {
    local found
    found=$("$probe" onset "$1" $(($2 - 2000)) $(($2 + 2000)) 0)
    echo "  onset expected at $2, found at $found"
    [ "$found" -ge "$2" ] && [ "$found" -le $(($2 + ${3:-0})) ]
}

# pitch_of FILE POSITION NOTE: 100 ms from 50 ms after POSITION sound NOTE (within 0.1 %).
pitch_of() {
    local hz expected
    hz=$("$probe" pitch "$1" $(($2 + 2400)) 4800)
    expected=$(note_hz "$3")
    echo "  note $3 at $2: $hz Hz (expected $expected Hz)"
    within "$hz" "$expected" "$(awk -v e="$expected" 'BEGIN { print e * 0.001 }')"
}

# --- A phrase: odd positions, within and across Ardour's cycles.
positions=(12001 30011 48097 66509 84000)
notes=(69 60 76 45 84)
phrase=""
for i in "${!positions[@]}"; do
    phrase+="${phrase:+,}${positions[$i]}:${notes[$i]}:100:9600"
done
ardour_lua "$scratch/phrase-create.log" create "$scratch/phrase" phrase notes="$phrase" set="$clean"
export_session "$scratch/phrase" phrase 2 "$scratch/phrase.wav"
check "the phrase renders finite samples within full scale" check_output_range "$scratch/phrase.wav"
for i in "${!positions[@]}"; do
    check "note ${notes[$i]} starts at sample ${positions[$i]}" onset_at "$scratch/phrase.wav" "${positions[$i]}"
    check "note ${notes[$i]} sounds at its pitch" pitch_of "$scratch/phrase.wav" "${positions[$i]}" "${notes[$i]}"
done

# --- The default sound: the cassette stage reads 4 ms behind the voices.
ardour_lua "$scratch/defaults-create.log" create "$scratch/defaults" defaults notes="24000:57:100:24000"
export_session "$scratch/defaults" defaults 1 "$scratch/defaults.wav"
check "the default sound renders finite samples within full scale" check_output_range "$scratch/defaults.wav"
default_onset() {
    local found
    found=$("$probe" onset "$1" 0 48000 0.001)
    echo "  default sound starts at $found (note at 24000, cassette 192 samples behind)"
    [ "$found" -ge 24000 ] && [ "$found" -le $((24000 + 192 + 96)) ]
}
check "the default sound starts within the cassette's 4 ms of its note" default_onset "$scratch/defaults.wav"

# --- "Night Train Arp" (program 41: UP, 1/16, two octaves) at 100 BPM, a C
# major chord held. A short gate and release leave silence between steps so
# that each step's start can be read; a 1/16 step is 7200 samples. The step
# length is worked out in single precision (7200.0005 samples at this tempo),
# so a step may start one sample after the ideal grid.
# The preset folds its sine with Shape, so strongly that the third harmonic
# outgrows the fundamental and adds rising zero crossings of its own; a Shape
# below 0.001 plays the plain sine the pitch reading counts.
arp_clean="$clean,2:0.0005,43:0.1"   # OSC 1 Shape 0.05 %, ARP Gate 14.5 %
ardour_lua "$scratch/arp-create.log" create "$scratch/arp" arp tempo=100 program=41 set="$arp_clean" \
    notes="4800:60:100:90000,4800:64:100:90000,4800:67:100:90000"
check "the preset switched the arpeggiator on (UP)" within "$(param_value "$scratch/arp-create.log" 40)" 0.2 0.0001
export_session "$scratch/arp" arp 2 "$scratch/arp.wav"
check "the arpeggio renders finite samples within full scale" check_output_range "$scratch/arp.wav"
step=7200
arp_notes=(60 64 67 72 76 79 60 64)
for k in "${!arp_notes[@]}"; do
    start=$((4800 + k * step))
    check "arpeggio step $k starts at sample $start" onset_at "$scratch/arp.wav" "$start" 1
    hz=$("$probe" pitch "$scratch/arp.wav" $((start + 150)) 880)
    check "arpeggio step $k plays note ${arp_notes[$k]} ($hz Hz)" \
        within "$hz" "$(note_hz "${arp_notes[$k]}")" "$(awk -v n="${arp_notes[$k]}" 'BEGIN { print 440 * 2 ^ ((n - 69) / 12) * 0.002 }')"
done

finish
