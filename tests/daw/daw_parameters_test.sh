#!/usr/bin/env bash
# What Ardour shows of Velmora on a new track: the 66 parameters and the
# bypass in table order, with their host names, default positions, current
# values and steps, and the 50 factory programs by name.
source "$(dirname "${BASH_SOURCE[0]}")/daw_lib.sh"

ardour_lua "$scratch/create.log" create "$scratch/session" session

"$probe" expect-params >"$scratch/expected-params.txt"
"$probe" expect-programs >"$scratch/expected-programs.txt"

# Host lines are PARAM index value default steps name; expected lines are
# PARAM index default steps name. Positions agree to 2e-6 (the host's are
# single precision); the value of a new instance is its default.
params_match() {
    awk '
        NR == FNR { expected[$2] = $0; next }
        $1 != "PARAM" { next }
        {
            seen++
            split(expected[$2], e, " ")
            name = $6; for (i = 7; i <= NF; i++) name = name " " $i
            want = e[5]; for (i = 6; i in e; i++) want = want " " e[i]
            if (!($2 in expected)) { print "  unexpected parameter " $2 " " name; bad++; next }
            if (name != want) { print "  parameter " $2 ": host name \"" name "\", expected \"" want "\""; bad++ }
            d = $4 - e[3]; if (d < 0) d = -d
            if (d > 2e-6) { print "  " want ": default position " $4 ", expected " e[3]; bad++ }
            d = $3 - $4; if (d < 0) d = -d
            if (d > 2e-6) { print "  " want ": value " $3 " is not its default " $4; bad++ }
            if ($5 != e[4]) { print "  " want ": " $5 " steps, expected " e[4]; bad++ }
        }
        END {
            if (seen != length(expected)) { print "  the host sees " seen " parameters, expected " length(expected); bad++ }
            exit bad > 0
        }' "$scratch/expected-params.txt" "$1"
}
check "the host sees the 66 parameters and the bypass, in table order, at their defaults" \
    params_match "$scratch/create.log"

programs_match() {
    diff <(lines_of PROGRAM "$1") "$scratch/expected-programs.txt"
}
check "the host lists the 50 factory programs by name" programs_match "$scratch/create.log"

finish
