#!/usr/bin/env bash
# vurn --map: the great-circle map as a PNG file or on standard output, with
# no display, no platform chosen and no serial port; rejected locators and
# unwritable files leave no file behind, and what is not a file is never
# replaced by one.
#   mapcommandline.sh VURN
set -euo pipefail
vurn=$(realpath -- "$1")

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
    # VURN's own reports, without what Qt says of the environment.
    reports=$(grep '^vurn:' "$work/err" || true)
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
# replaced whole, by a new file: a second name of the old one keeps the old
# picture, and no reader ever sees half of the new one.
ln "$work/map.png" "$work/old.png"
run --map em13 em12 --output "$work/map.png" --size 300
[[ $status == 0 && $(identify -format '%wx%h' "$work/map.png") == 300x300 ]] ||
    fail "--map em13 em12: status $status, err '$err'"
[[ $(stat -c %i "$work/map.png") != $(stat -c %i "$work/old.png") &&
    $(identify -format '%wx%h' "$work/old.png") == 100x100 ]] ||
    fail "--map em13 em12 wrote into the old file instead of replacing it"
rm "$work/old.png"

# Standard output, for a pipe: the PNG and nothing else.
status=0
(cd "$work" && "$vurn" --map EM13NA JO01AA --output - --size 200 2>err | cat >piped.png) ||
    status=$?
[[ $status == 0 ]] && ! grep -q '^vurn:' "$work/err" ||
    fail "--output -: status $status, err '$(<"$work/err")'"
[[ $(identify -format '%m %wx%h' "$work/piped.png") == "PNG 200x200" ]] ||
    fail "--output - gave $(file "$work/piped.png")"
[[ ! -e $work/- ]] || fail "--output - wrote a file named -"

# A pipe is written through to the program reading it, and stays a pipe.
mkfifo "$work/fifo"
timeout 120 cat "$work/fifo" >"$work/from-fifo.png" &
reader=$!
run --map EM13NA JO01AA --output "$work/fifo" --size 200
wait "$reader" || fail "the reader of the pipe got nothing"
[[ $status == 0 && -p $work/fifo ]] || fail "pipe: status $status, err '$err'"
[[ $(identify -format '%m %wx%h' "$work/from-fifo.png") == "PNG 200x200" ]] ||
    fail "pipe: the reader got $(file "$work/from-fifo.png")"

# A character device is written in place, never replaced: /dev/full takes
# nothing, which is one line and exit 1 (as root, the old way turned the
# device into a file).
run --map EM13NA JO01AA --output /dev/full --size 100
[[ $status == 1 && -c /dev/full ]] || fail "/dev/full: status $status, now $(ls -l /dev/full)"
[[ $reports == "vurn: cannot write the map to /dev/full: No space left on device" ]] ||
    fail "/dev/full: '$err'"
run --map EM13NA JO01AA --output /dev/null --size 100
[[ $status == 0 && -c /dev/null ]] || fail "/dev/null: status $status, err '$err'"

# A socket cannot be opened: one line, exit 1, and still a socket.
if command -v python3 >/dev/null; then
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
        "$work/socket"
    run --map EM13NA JO01AA --output "$work/socket" --size 100
    [[ $status == 1 && -S $work/socket ]] || fail "socket: status $status, err '$err'"
    [[ $(grep -c '^vurn: cannot write the map to ' <<<"$reports") == 1 ]] ||
        fail "socket: '$err'"
else
    echo "skipping the socket: no python3 to make one" >&2
fi

# A folder, or a link to one: one line, exit 1, and the folder as it was.
mkdir "$work/folder"
ln -s "$work/folder" "$work/link"
for target in "$work/folder" "$work/link"; do
    run --map EM13NA JO01AA --output "$target" --size 100
    [[ $status == 1 && $reports == "vurn: cannot write the map to $target: it is a folder" ]] ||
        fail "$target: status $status, err '$err'"
    [[ -d $work/folder && -z $(ls -A "$work/folder") ]] || fail "$target: the folder changed"
done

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
--units takes km or mi.|--map EM13NA JO01AA --output $work/map.png --units furlongs
--units takes km or mi.|--map EM13NA JO01AA --output $work/map.png --units KM
--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--map EM13NA JO01AA --output $work/map.png --time 2024-06-21T12:00:00
--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--map EM13NA JO01AA --output $work/map.png --time 2024-02-30T12:00:00Z
--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--map EM13NA JO01AA --output $work/map.png --time 2024-06-21T12:00Z
--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--map EM13NA JO01AA --output $work/map.png --time now
--output, --size and --units go with --map; --time with --map or --sky.|--calc EM13NA JO01AA --output $work/map.png
--output, --size and --units go with --map; --time with --map or --sky.|--size 300
--output, --size and --units go with --map; --time with --map or --sky.|--units km
--output, --size and --units go with --map; --time with --map or --sky.|--time 2024-06-21T12:00:00Z
CASES

# Kilometres draw other rings and another distance than miles, the default;
# --time fixes the night, which otherwise is now's.
june=2024-06-21T12:00:00Z
for unit in mi km; do
    run --map EM13NA JO01AA --output "$work/$unit.png" --size 300 --units "$unit" --time $june
    [[ $status == 0 ]] || fail "--units $unit: status $status, err '$err'"
done
run --map EM13NA JO01AA --output "$work/default.png" --size 300 --time $june
cmp -s "$work/default.png" "$work/mi.png" || fail "miles are not the default"
! cmp -s "$work/km.png" "$work/mi.png" || fail "--units km drew miles"
run --map EM13NA JO01AA --output "$work/december.png" --size 300 --time 2024-12-21T00:00:00Z
[[ $status == 0 ]] && ! cmp -s "$work/december.png" "$work/mi.png" ||
    fail "--time: the night did not move"

run --help
grep -q -- '--map' <<<"$out" || fail "--help does not show --map"
grep -q -- '--output <FILE>' <<<"$out" || fail "--help does not show --output"
grep -q -- '--size <PIXELS>' <<<"$out" || fail "--help does not show --size"
grep -q -- '--units <UNIT>' <<<"$out" || fail "--help does not show --units"
grep -q -- '--time <YYYY-MM-DDTHH:MM:SSZ>' <<<"$out" || fail "--help does not show --time"

echo "PASS"
