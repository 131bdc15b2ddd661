#!/usr/bin/env bash
# vurn --map: the great-circle map as a PNG file, with no display, no
# platform chosen and no serial port; rejected locators and unwritable
# files leave no file behind.
#   mapcommandline.sh VURN
set -euo pipefail
vurn=$1

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs VURN with the given arguments; sets out, err and status.
run() {
    status=0
    "$vurn" "$@" >"$work/out" 2>"$work/err" || status=$?
    out=$(<"$work/out")
    err=$(<"$work/err")
}

# A PNG of the asked size, or 800 pixels square by default.
#   check_size WIDTHxHEIGHT [SIZE OPTION]
check_size() {
    local want=$1
    shift
    rm -f "$work/map.png"
    run --map EM13NA JO01AA --output "$work/map.png" "$@"
    [[ $status == 0 && -z $out ]] || fail "--map $*: status $status, out '$out', err '$err'"
    ! grep -q '^vurn:' <<<"$err" || fail "--map $* complained: '$err'"
    [[ $(identify -format '%m %wx%h' "$work/map.png") == "PNG $want" ]] ||
        fail "--map $* wrote $(identify "$work/map.png")"
}
check_size 800x800
check_size 600x600 --size=600
check_size 100x100 --size 100

# Short locators and lower case, as Calculate takes them; an existing file is
# replaced.
run --map em13 em12 --output "$work/map.png" --size 300
[[ $status == 0 && $(identify -format '%wx%h' "$work/map.png") == 300x300 ]] ||
    fail "--map em13 em12: status $status, err '$err'"

# Rejected locators: the complaints Calculate shows, one a line, and no file.
form="Grids are less than 6 characters long and should be in the form EM13NA"
while IFS='|' read -r from to want_err; do
    rm -f "$work/map.png"
    run --map "$from" "$to" --output "$work/map.png"
    want_err=${want_err//FORM/$form}
    want_err=${want_err//\\n/$'\n'}
    [[ $status == 1 && -z $out && $err == "$want_err" ]] ||
        fail "--map '$from' '$to': status $status, out '$out', err '$err'"
    [[ ! -e $work/map.png ]] || fail "--map '$from' '$to' wrote a file"
done <<'CASES'
EMNA13|JO01AA|FORM The third and fourth characters are numeric
EM13NA|JOAA01|FORM The third and fourth characters are numeric in 2nd Grid
||FORM The third and fourth characters are numeric\nFORM The third and fourth characters are numeric in 2nd Grid\nPlease enter Grid data in both boxes.
CASES

# A file that cannot be written: one line saying so, and nothing left behind.
run --map EM13NA JO01AA --output "$work/missing/map.png"
[[ $status == 1 && -z $out ]] || fail "missing folder: status $status, out '$out'"
grep -q "^vurn: cannot write the map to $work/missing/map.png: " <<<"$err" ||
    fail "missing folder: '$err'"
[[ $(grep -c '^vurn:' <<<"$err") == 1 ]] || fail "missing folder: more than one report: '$err'"
[[ ! -e $work/missing ]] || fail "missing folder: created it"

mkdir "$work/locked"
echo "kept" >"$work/locked/map.png"
chmod a-w "$work/locked"
if [[ -w $work/locked ]]; then
    echo "skipping the read-only folder: this user writes anywhere" >&2
else
    run --map EM13NA JO01AA --output "$work/locked/map.png"
    [[ $status == 1 && $(<"$work/locked/map.png") == kept ]] ||
        fail "read-only folder: status $status, err '$err'"
    [[ $(ls "$work/locked") == map.png ]] || fail "read-only folder: left $(ls "$work/locked")"
fi
chmod u+w "$work/locked"

# Usage errors: exit 2 and no file.
while IFS='|' read -r want_err arguments; do
    rm -f "$work/map.png"
    # shellcheck disable=SC2086 # the arguments are split on purpose
    run $arguments
    [[ $status == 2 && -z $out && $err == "vurn: $want_err Try 'vurn --help'." ]] ||
        fail "$arguments: status $status, out '$out', err '$err'"
    [[ ! -e $work/map.png ]] || fail "$arguments wrote a file"
done <<CASES
--map needs --output FILE.|--map EM13NA JO01AA
--map takes two locators, FROM and TO.|--map EM13NA --output $work/map.png
--map takes two locators, FROM and TO.|--map EM13NA JO01AA FN31PR --output $work/map.png
--map sends nothing, so it takes no --port.|--map EM13NA JO01AA --port /dev/ttyUSB0 --output $work/map.png
--map and --calc do not go together.|--map --calc EM13NA JO01AA --output $work/map.png
--size takes 100 to 8192 pixels.|--map EM13NA JO01AA --output $work/map.png --size 99
--size takes 100 to 8192 pixels.|--map EM13NA JO01AA --output $work/map.png --size big
--output and --size go with --map.|--calc EM13NA JO01AA --output $work/map.png
--output and --size go with --map.|--size 300
CASES

run --help
grep -q -- '--map' <<<"$out" || fail "--help does not show --map"
grep -q -- '--output <FILE>' <<<"$out" || fail "--help does not show --output"
grep -q -- '--size <PIXELS>' <<<"$out" || fail "--help does not show --size"

echo "PASS"
