# The ok/FAIL lines of the scripts that check things, and their count.
#   source tools/checks.sh; verdict STATUS DESCRIPTION; check DESCRIPTION COMMAND...
# Afterwards $passed and $failed hold the counts.
passed=0
failed=0

verdict() { # STATUS DESCRIPTION
    if [ "$1" -eq 0 ]; then
        echo "ok: $2"
        passed=$((passed + 1))
    else
        echo "FAIL: $2"
        failed=$((failed + 1))
    fi
}

check() { # DESCRIPTION COMMAND...: the command's success is the verdict
    local what=$1
    shift
    if "$@"; then verdict 0 "$what"; else verdict 1 "$what"; fi
}
