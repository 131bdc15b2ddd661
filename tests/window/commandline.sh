#!/usr/bin/env bash
# The program's command line: help, version and usage errors are answered
# before any window system is touched.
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
[[ $status == 0 && $out == "vurn 1.0.0" && -z $err ]] || fail "--version: $status '$out' '$err'"

run --help
[[ $status == 0 && -z $err ]] || fail "--help: $status '$err'"
[[ $out == "Usage: vurn [options]"* ]] || fail "--help usage line: '$out'"
grep -q -- '--port <DEVICE>' <<<"$out" || fail "--help does not show --port"

run --bogus
[[ $status == 2 && -z $out ]] || fail "unknown option: status $status, output '$out'"
[[ $err == "vurn: Unknown option 'bogus'. Try 'vurn --help'." ]] || fail "unknown option: '$err'"

run --port
[[ $status == 2 && $(wc -l <<<"$err") == 1 ]] || fail "--port without a device: $status '$err'"

run EM13NA
[[ $status == 2 && $err == "vurn: Unexpected argument 'EM13NA'. Try 'vurn --help'." ]] ||
    fail "positional argument: $status '$err'"

echo "PASS"
