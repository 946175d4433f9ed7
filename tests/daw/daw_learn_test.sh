#!/usr/bin/env bash
# A controller bound to a parameter in an Ardour session: the plug-in's state
# binds controller 74 to the filter cutoff, and the track's phrase closes the
# filter with it for the first second and opens it for the next. The export
# follows the controller; saved and reopened in a new process, the binding is
# still in the state and the export is the same sample for sample.
source "$(dirname "${BASH_SOURCE[0]}")/daw_lib.sh"

phrase="2400:45:100:91200,2400:57:100:91200,2400:64:100:91200" # A minor, held
controls="0:74:0,48000:74:127"                                  # shut, then open
seconds=2
binding='<MIDIMAP><MAP cc="74" id="cutoff"/></MIDIMAP>'

# bind_in_session FILE: writes the binding into the plug-in's saved state in a
# session file (a VST3 preset: header, the plug-in's data, a chunk list).
bind_in_session() {
    python3 - "$1" "$binding" <<'PY'
import base64, re, struct, sys
path, binding = sys.argv[1], sys.argv[2].encode()
text = open(path, encoding="utf-8").read()
start = text.index('type="vst3"')
match = re.compile(r"<chunk>([^<]*)</chunk>").search(text, start)
data = bytearray(base64.b64decode(match.group(1)))
assert data[:4] == b"VST3"
(list_offset,) = struct.unpack_from("<q", data, 40)
comp = data.index(b"VC2!")
(length,) = struct.unpack_from("<I", data, comp + 4)
end = data.index(b"</Velmora>", comp)
data[end:end] = binding
struct.pack_into("<I", data, comp + 4, length + len(binding))
list_offset += len(binding)
struct.pack_into("<q", data, 40, list_offset)
assert data[list_offset:list_offset + 4] == b"List"
(count,) = struct.unpack_from("<i", data, list_offset + 4)
for i in range(count):
    entry = list_offset + 8 + 20 * i
    ident, offset, size = struct.unpack_from("<4sqq", data, entry)
    if offset <= comp < offset + size:
        struct.pack_into("<q", data, entry + 12, size + len(binding))
    elif offset > comp:
        struct.pack_into("<q", data, entry + 4, offset + len(binding))
chunk = base64.b64encode(bytes(data)).decode()
open(path, "w", encoding="utf-8").write(text[:match.start(1)] + chunk + text[match.end(1):])
PY
}

has_binding() { grep -qF "$binding" <<<"$(plugin_state_xml "$1")"; }

rms_of() { "$probe" rms "$1" "$2" "$3"; }

# louder TIMES WAV: the open second is more than TIMES as loud as the shut one.
louder() {
    local shut open
    shut=$(rms_of "$2" 12000 34000)
    open=$(rms_of "$2" 60000 34000)
    echo "  RMS shut $shut, open $open"
    awk -v s="$shut" -v o="$open" -v t="$1" 'BEGIN { exit !(o > t * s) }'
}
steady() {
    local shut open
    shut=$(rms_of "$1" 12000 34000)
    open=$(rms_of "$1" 60000 34000)
    echo "  RMS first $shut, second $open"
    awk -v s="$shut" -v o="$open" 'BEGIN { exit !(o < 1.5 * s && s < 1.5 * o) }'
}
identical() {
    local d
    d=$("$probe" diff "$1" "$2")
    echo "  largest difference: $d"
    [ "$d" = "0" ]
}

# --- Without a binding the controller changes nothing.
ardour_lua "$scratch/plain-create.log" create "$scratch/plain" plain notes="$phrase" controls="$controls"
export_session "$scratch/plain" plain "$seconds" "$scratch/plain.wav"
check "an unbound controller leaves the sound alone" steady "$scratch/plain.wav"

# --- Bound in the state: the export follows the controller.
ardour_lua "$scratch/bound-create.log" create "$scratch/bound" bound notes="$phrase" controls="$controls"
bind_in_session "$scratch/bound/bound.ardour" || give_up "cannot write the binding into the session"
check "the session's state carries the binding" has_binding "$scratch/bound/bound.ardour"
export_session "$scratch/bound" bound "$seconds" "$scratch/bound.wav"
check "the bound controller shuts and opens the filter" louder 4 "$scratch/bound.wav"

# --- Saved and reopened in a new process: the binding stays, the sound too.
ardour_lua "$scratch/bound-load.log" load "$scratch/bound" bound save=reopened
check "the reopened session saves the binding again" has_binding "$scratch/bound/reopened.ardour"
export_session "$scratch/bound" reopened "$seconds" "$scratch/bound-reopened.wav"
check "the reopened session exports the same samples" identical "$scratch/bound.wav" "$scratch/bound-reopened.wav"

finish
