#!/usr/bin/env bash
# The program's command line: help, version, --calc and usage errors are
# answered before any window system is touched.
#   commandline.sh VURN
set -euo pipefail
vurn=$1

# A platform that does not exist: any attempt to start the GUI aborts.
export QT_QPA_PLATFORM=no-such-platform
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs VURN with the given arguments; sets out, err and status.
run() {
    local files
    files=$(mktemp -d)
    status=0
    "$vurn" "$@" >"$files/out" 2>"$files/err" || status=$?
    out=$(<"$files/out")
    err=$(<"$files/err")
    rm -rf "$files"
}

run --version
[[ $status == 0 && $out == "vurn V1.0.0" && -z $err ]] || fail "--version: $status '$out' '$err'"

run --help
[[ $status == 0 && -z $err ]] || fail "--help: $status '$err'"
[[ $out == "Usage: vurn [options]"* ]] || fail "--help usage line: '$out'"
grep -q -- '--port <DEVICE>' <<<"$out" || fail "--help does not show --port"
grep -q -- '--calc' <<<"$out" || fail "--help does not show --calc"

run --bogus
[[ $status == 2 && -z $out ]] || fail "unknown option: status $status, output '$out'"
[[ $err == "vurn: Unknown option 'bogus'. Try 'vurn --help'." ]] || fail "unknown option: '$err'"

run --port
[[ $status == 2 && $(wc -l <<<"$err") == 1 ]] || fail "--port without a device: $status '$err'"

run EM13NA
[[ $status == 2 && $err == "vurn: Unexpected argument 'EM13NA'. Try 'vurn --help'." ]] ||
    fail "positional argument: $status '$err'"

# --calc: the same checks, complaints and numbers as the Calculate button.
form="Grids are less than 6 characters long and should be in the form EM13NA"
while IFS='|' read -r from to want_status want_out want_err; do
    run --calc "$from" "$to"
    want_err=${want_err//FORM/$form}
    want_err=${want_err//\\n/$'\n'}
    [[ $status == "$want_status" && $out == "$want_out" && $err == "$want_err" ]] ||
        fail "--calc '$from' '$to': status $status, out '$out', err '$err'"
done <<'CASES'
EM13NA|JO01AA|0|azimuth 42 distance 4749|
em13|em12|0|azimuth 180 distance 69|
EM13NA|EM14NA|0|azimuth 360 distance 69|
EM13NA|EM13NA|0|azimuth 270 distance 0|
EMNA13|EM13NA|1||FORM The third and fourth characters are numeric
||1||FORM The third and fourth characters are numeric\nFORM The third and fourth characters are numeric in 2nd Grid\nPlease enter Grid data in both boxes.
CASES

# A script may call --calc thousands of times: the program itself must not
# even load the GUI libraries, only the window module does.
if ldd "$vurn" | grep -E 'libQt6(Gui|Widgets)'; then
    fail "the program loads GUI libraries before it knows it needs a window"
fi

run --calc EM13NA
[[ $status == 2 && -z $out && $err == "vurn: --calc takes two locators, FROM and TO. Try 'vurn --help'." ]] ||
    fail "--calc with one locator: $status '$out' '$err'"
run --calc EM13NA JO01AA FN31PR
[[ $status == 2 && -z $out ]] || fail "--calc with three locators: $status '$out'"
run --calc --port /dev/ttyUSB0 EM13NA JO01AA
[[ $status == 2 && -z $out ]] || fail "--calc with --port: $status '$out'"

echo "PASS"
