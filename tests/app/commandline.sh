#!/usr/bin/env bash
# The program's command line: help, version, --calc, --list-ports and usage
# errors are answered before any window system is touched; without a display
# VURN says so; a port that is no serial line is reported.
#   commandline.sh VURN
set -euo pipefail
vurn=$1

# A platform that does not exist: any attempt to start the GUI aborts.
export QT_QPA_PLATFORM=no-such-platform
unset DISPLAY WAYLAND_DISPLAY

# How long a started window may take to report; only reached when broken.
wait_limit_s=120

scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
# No run reads or writes the user's own settings file.
export XDG_CONFIG_HOME=$scratch/config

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
grep -q -- '--mqtt <HOST:PORT>' <<<"$out" || fail "--help does not show --mqtt"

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

# --bearing: the path to the entity a call is operated from, after the
# country file Debian ships, from --from or the settings file's locator.
while IFS='|' read -r args want_status want_out want_err; do
    eval "arguments=($args)"
    run --bearing "${arguments[@]}"
    want_err=${want_err//CONFIG/$XDG_CONFIG_HOME}
    [[ $status == "$want_status" && $out == "$want_out" && $err == "$want_err" ]] ||
        fail "--bearing $args: status $status, out '$out', err '$err'"
done <<'CASES'
G4ABC --from EM13NA|0|azimuth 41 distance 4639 entity England|
ja1abc/p --from em13|0|azimuth 318 distance 6417 entity Japan|
DL/W1ABC --from EM13NA|0|azimuth 39 distance 5123 entity Fed. Rep. of Germany|
K1ABC/MM --from EM13NA|1||vurn: K1ABC/MM is maritime mobile, at sea in no entity.
Q1ABC --from EM13NA|1||vurn: no entity for Q1ABC in the country file.
G4ABC --from ZZ99ZZ|1||vurn: 'ZZ99ZZ' is not a Maidenhead locator such as EM13NA or EM13.
G4ABC --from EM13N|1||vurn: 'EM13N' is not a Maidenhead locator such as EM13NA or EM13.
G4ABC|1||vurn: no locator to aim from: give --from LOCATOR, or set [station] locator in CONFIG/vurn/vurn.conf.
CASES

# --sky: where the Sun or the Moon stands from the centre of --from, to a
# hundredth of a degree. PyEphem puts them at 179.131 62.421 and 16.213
# -66.746 from there; tst_skyposition holds the ephemeris to its numbers.
while IFS='|' read -r args want_status want_out want_err; do
    eval "arguments=($args)"
    run --sky "${arguments[@]}"
    want_err=${want_err//CONFIG/$XDG_CONFIG_HOME}
    [[ $status == "$want_status" && $out == "$want_out" && $err == "$want_err" ]] ||
        fail "--sky $args: status $status, out '$out', err '$err'"
done <<'CASES'
sun --from JO01AA --time 2024-06-21T12:00:00Z|0|azimuth 179.13 elevation 62.42|
MOON --from ' jo01aa ' --time 2024-06-21T12:00:00Z|0|azimuth 16.21 elevation -66.74|
venus --from JO01AA|1||vurn: 'venus' is not a body --sky knows: sun or moon.
sun --from ZZ99ZZ|1||vurn: 'ZZ99ZZ' is not a Maidenhead locator such as EM13NA or EM13.
moon --from JO01A|1||vurn: 'JO01A' is not a Maidenhead locator such as EM13NA or EM13.
sun|1||vurn: no locator to look from: give --from LOCATOR, or set [station] locator in CONFIG/vurn/vurn.conf.
CASES
# Now, in the form a script reads.
run --sky moon --from JO01AA
[[ $status == 0 && -z $err && $out =~ ^azimuth\ [0-9]{1,3}\.[0-9]{2}\ elevation\ -?[0-9]{1,2}\.[0-9]{2}$ ]] ||
    fail "--sky now: $status '$out' '$err'"

# The settings file's locator, and a country file of the operator's own:
# its entity's point is the centre of JO01AA (the file's longitude is
# positive west), so the path is the one --calc finds to that locator.
mkdir -p "$XDG_CONFIG_HOME/vurn"
printf 'Testland: 14: 27: EU: 51.0208333: -0.0416667: 0.0: T:\n    T,=G4ABC;\n' >"$scratch/cty.dat"
printf '[station]\nlocator=EM13NA\ncountryFile=%s\n' "$scratch/cty.dat" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
run --bearing G4ABC
[[ $status == 0 && $out == "azimuth 42 distance 4749 entity Testland" && -z $err ]] ||
    fail "--bearing from the settings file: $status '$out' '$err'"
printf '[station]\nlocator=JO01AA\n' >"$XDG_CONFIG_HOME/vurn/vurn.conf"
run --sky sun --time 2024-06-21T12:00:00Z
[[ $status == 0 && $out == "azimuth 179.13 elevation 62.42" && -z $err ]] ||
    fail "--sky from the settings file: $status '$out' '$err'"
# A [station] locator that is none is told in the words the start and the
# Controller dialog use, naming the file and the key.
for bad in JO0 EM13ZZ ZZ99; do
    printf '[station]\nlocator=%s\n' "$bad" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
    said="The settings file $XDG_CONFIG_HOME/vurn/vurn.conf has a value VURN cannot use: [station] locator: '$bad' is no Maidenhead locator of four or six characters (letters A-R, digits, letters A-X), such as EM13 or EM13NA."
    run --sky sun
    [[ $status == 1 && -z $out && $err == "vurn: $said" ]] ||
        fail "--sky from [station] locator=$bad: $status '$out' '$err'"
    run --bearing G4ABC
    [[ $status == 1 && -z $out && $err == "vurn: $said" ]] ||
        fail "--bearing from [station] locator=$bad: $status '$out' '$err'"
    run --headless --track moon --port /dev/vurn-no-such-port
    [[ $status == 1 && -z $out && $err == "vurn: $said" ]] ||
        fail "--headless --track moon from [station] locator=$bad: $status '$out' '$err'"
done

# Following the Sun is a reason to run on its own, with no listener; a
# controller not there yet is waited for meanwhile.
printf '[station]\nlocator=EM13NA\n' >"$XDG_CONFIG_HOME/vurn/vurn.conf"
"$vurn" --headless --track sun --port /dev/vurn-no-such-port 2>"$scratch/track.err" &
track=$!
pids+=("$track")
for ((i = 0; i < wait_limit_s * 10; i++)); do
    grep -q 'follows the Sun from EM13NA' "$scratch/track.err" && break
    kill -0 "$track" 2>/dev/null || break
    sleep 0.1
done
grep -q 'rotor 1 follows the Sun from EM13NA.' "$scratch/track.err" ||
    fail "--headless --track sun alone: $(cat "$scratch/track.err")"
kill -TERM "$track"
status=0
wait "$track" || status=$?
[[ $status == 0 ]] || fail "--headless --track sun ended with status $status on SIGTERM"
printf 'Testland: 14: 27: EU: 51: 0: 0.0: T:\n    T,\n    =G4ABC(99);\n' >"$scratch/cty.dat"
printf '[station]\nlocator=EM13NA\ncountryFile=%s\n' "$scratch/cty.dat" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
run --bearing G4ABC
[[ $status == 1 && -z $out && $err == "vurn: the country file $scratch/cty.dat is damaged: line 3: cannot read the entry '=G4ABC(99)'." ]] ||
    fail "--bearing with a damaged country file: $status '$out' '$err'"
# A FIFO held open without a writer, and a device that never ends, are no
# country files: refused unread, never waited on (the timeout only ends a
# run that is broken).
mkfifo "$scratch/cty.fifo"
exec 3<>"$scratch/cty.fifo"
for country in "$scratch/cty.fifo" /dev/zero /dev/urandom; do
    printf '[station]\nlocator=EM13NA\ncountryFile=%s\n' "$country" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
    status=0
    timeout "$wait_limit_s" "$vurn" --bearing G4ABC >"$scratch/bearing.out" 2>"$scratch/bearing.err" ||
        status=$?
    out=$(<"$scratch/bearing.out")
    err=$(<"$scratch/bearing.err")
    [[ $status == 1 && -z $out && $err == "vurn: cannot read the country file $country: it is not a regular file" ]] ||
        fail "--bearing with the country file $country: $status '$out' '$err'"
done
exec 3>&-
rm "$XDG_CONFIG_HOME/vurn/vurn.conf"

# A script may call --calc thousands of times: the program itself must not
# even load the GUI libraries, only the window module does.
if ldd "$vurn" | grep -E 'libQt6(Gui|Widgets|SerialPort|Network)|libhamlib|libGeographic'; then
    fail "the program loads libraries only a window or a controller needs before it knows it needs them"
fi

run --calc EM13NA
[[ $status == 2 && -z $out && $err == "vurn: --calc takes two locators, FROM and TO. Try 'vurn --help'." ]] ||
    fail "--calc with one locator: $status '$out' '$err'"
run --calc EM13NA JO01AA FN31PR
[[ $status == 2 && -z $out ]] || fail "--calc with three locators: $status '$out'"
run --calc --port /dev/ttyUSB0 EM13NA JO01AA
[[ $status == 2 && -z $out ]] || fail "--calc with --port: $status '$out'"

# --list-ports: a header, then one line of five tab-separated fields per
# port, the first its device.
run --list-ports
[[ $status == 0 && -z $err ]] || fail "--list-ports: status $status, '$err'"
header=$'device\tby-id\tdescription\tmanufacturer\tserial number'
[[ ${out%%$'\n'*} == "$header" ]] || fail "--list-ports header: '${out%%$'\n'*}'"
listed=()
while IFS= read -r line; do
    [[ -n $line ]] || continue
    [[ $(awk -F'\t' '{ print NF }' <<<"$line") == 5 ]] || fail "--list-ports line '$line'"
    listed+=("${line%%$'\t'*}")
    [[ -c ${listed[-1]} ]] || fail "--list-ports lists ${listed[-1]}, no character device"
done < <(tail -n +2 <<<"$out")
# Every on-board port with a UART behind it (the kernel names a type other
# than 0, unknown) that this user may open; Qt lists those and hides the
# placeholders.
for tty in /sys/class/tty/ttyS*; do
    device=/dev/${tty##*/}
    [[ -r $tty/type && $(<"$tty/type") != 0 && -r $device && -w $device ]] || continue
    printf '%s\n' "${listed[@]}" | grep -qxF "$device" || fail "--list-ports misses $device"
done

# Usage errors: status 2 and one line naming the option, before any window.
while IFS='|' read -r want_status want_err args; do
    eval "arguments=($args)"
    run "${arguments[@]}"
    [[ $status == "$want_status" && -z $out && $err == "vurn: $want_err Try 'vurn --help'." ]] ||
        fail "vurn $args: status $status, out '$out', err '$err'"
done <<'CASES'
2|--port needs a device, such as /dev/ttyUSB0.|--port ''
2|--port needs a device, such as /dev/ttyUSB0.|--port '  '
2|--speed: the serial line cannot be set to 1234 baud; use one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200.|--speed 1234
2|--rotator: unknown controller model 'foo'; write builtin for the built-in GS-232 line, a Hamlib model number (vurn --list-rotators lists them) or none for no rotor of the station's own.|--rotator foo
2|--listen takes [ADDRESS:]PORT, such as 4533 or 127.0.0.1:4533.|--listen foo:bar
2|--calc sends nothing, so it takes no --port.|--calc EM13NA JO01AA --port /dev/ttyUSB0
2|--calc sends nothing, so it takes no --speed.|--calc EM13NA JO01AA --speed 9600
2|--calc sends nothing, so it takes no --rotator.|--calc EM13NA JO01AA --rotator builtin
2|--calc sends nothing, so it takes no --read-heading.|--calc EM13NA JO01AA --read-heading
2|--calc sends nothing, so it takes no --listen.|--calc EM13NA JO01AA --listen 4533
2|--calc sends nothing, so it takes no --udp.|--calc EM13NA JO01AA --udp
2|--list-ports takes nothing else.|--list-ports --port /dev/ttyUSB0
2|--bearing sends nothing, so it takes no --port.|--bearing G4ABC --port /dev/ttyUSB0
2|--bearing takes one call, such as --bearing G4ABC.|--bearing G4ABC K1ABC
2|--bearing goes with no --calc, --map or --headless.|--bearing G4ABC --calc EM13NA JO01AA
2|--from goes with --bearing or --sky.|--from EM13NA
2|--sky sends nothing, so it takes no --port.|--sky sun --port /dev/ttyUSB0
2|--sky takes one body, such as --sky moon.|--sky sun moon
2|--sky goes with no --bearing, --calc, --map or --headless.|--sky sun --bearing G4ABC
2|--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--sky sun --from JO01AA --time 2024-06-21T12:00Z
2|--time takes a UTC moment such as 2024-06-21T12:00:00Z.|--sky sun --from JO01AA --time 2024-02-30T12:00:00Z
2|--output, --size and --units go with --map.|--sky sun --from JO01AA --output x.png
2|--track goes with --headless.|--track sun
2|--track takes sun or moon.|--headless --listen 4533 --track venus
2|--sky sends nothing, so it takes no --track.|--sky sun --track moon
2|--mqtt takes HOST:PORT, such as 127.0.0.1:1883.|--headless --mqtt 1883
2|--mqtt takes HOST:PORT, such as 127.0.0.1:1883.|--headless --mqtt 'bro ker:1883'
2|--calc sends nothing, so it takes no --mqtt.|--calc EM13NA JO01AA --mqtt 127.0.0.1:1883
CASES

# No rotor of its own turns only other stations' through a broker: without
# one it is refused at once, naming the key and the option.
run --headless --rotator none --udp
[[ $status == 1 && -z $out && $err == *"[rotator] model: none leaves the station no rotor"* &&
    $err == *"--mqtt HOST:PORT"* ]] ||
    fail "--headless --rotator none without a broker: $status '$out' '$err'"

# A display number no X server answers on: no socket, no lock file, no
# abstract socket.
free_display() {
    local n
    for n in 99 $(seq 1099 1199); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        grep -qF "@/tmp/.X11-unix/X$n" /proc/net/unix 2>/dev/null && continue
        echo ":$n"
        return 0
    done
    return 1
}

# No display, and Qt left to choose its platform: one line saying where VURN
# runs and what works without one, status 4, before Qt could abort.
no_server=$(free_display) || fail "no free display number"
unset QT_QPA_PLATFORM
for display in "" "$no_server"; do
    if [[ -n $display ]]; then export DISPLAY=$display; else unset DISPLAY; fi
    run
    [[ $status == 4 && -z $out ]] || fail "DISPLAY='$display': status $status, out '$out'"
    [[ $err == "vurn: "* && $(wc -l <<<"$err") == 1 && $err == *"desktop session"* &&
        $err == *"--calc"* ]] || fail "DISPLAY='$display': '$err'"
done
unset DISPLAY
export QT_QPA_PLATFORM=no-such-platform

# Starts VURN with its window off screen and sets `report` to the lines it
# writes to standard error after "vurn: " by the time the first one comes,
# and `waiting` to whether it was still up then (showing the report box,
# which nobody can click here). Ends it afterwards.
report_of() {
    local pid deadline
    # Emptied here, not by the redirection: that happens in the new process,
    # maybe after the first look below.
    : >"$scratch/err"
    QT_QPA_PLATFORM=offscreen "$vurn" "$@" >/dev/null 2>>"$scratch/err" &
    pid=$!
    pids+=("$pid")
    deadline=$((SECONDS + wait_limit_s))
    until grep -q '^vurn: ' "$scratch/err"; do
        kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)) || break
        sleep 0.1
    done
    waiting=no
    if kill -0 "$pid" 2>/dev/null; then waiting=yes; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    report=$(grep '^vurn: ' "$scratch/err" || true)
}

# What is no serial line is reported as such, naming it, without trying to
# use it as one.
touch "$scratch/file"
mkdir "$scratch/folder"
not_serial="it is not a serial device. Name the controller's serial device, such as /dev/ttyUSB0."
own_terminal="it is the terminal this program was started from, not a serial line. Name the controller's serial device, such as /dev/ttyUSB0."
while IFS='|' read -r port want; do
    port=${port//SCRATCH/$scratch}
    want=${want//NOT_SERIAL/$not_serial}
    want=${want//OWN_TERMINAL/$own_terminal}
    report_of --port "$port"
    # The report is matched as a pattern: * stands for the list of ports.
    # shellcheck disable=SC2053
    [[ $report == "vurn: Cannot open the rotator port $port: "$want ]] ||
        fail "--port $port: '$report'"
    [[ $waiting == yes ]] || fail "--port $port: ended without showing its report"
done <<'CASES'
/dev/null|NOT_SERIAL
SCRATCH/file|NOT_SERIAL
SCRATCH/folder|NOT_SERIAL
/dev/tty|OWN_TERMINAL
SCRATCH/no-such-port|there is no such device. * Connect the controller, or name its device with --port.
CASES

# Without a session's runtime folder (a service, ssh) the start says nothing
# but VURN's own report.
(
    unset XDG_RUNTIME_DIR
    report_of --port "$scratch/no-such-port"
    extra=$(grep -v '^vurn: ' "$scratch/err" | grep -v 'propagateSizeHints' || true)
    [[ -z $extra ]] || fail "the start without XDG_RUNTIME_DIR wrote '$extra'"
)

echo "PASS"
