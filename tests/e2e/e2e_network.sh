#!/usr/bin/env bash
# Other programs aiming the antenna through the running program: Hamlib's
# own rotctl client over the rotctld-compatible server, and N1MM Logger+
# rotor packets over UDP, all on loopback; the simulator shows what reached
# the line. Without --listen and --udp the program opens no socket at all.
#
# Then sixteen clients at full speed: every request answered, the newest
# target last on the line, and the program's memory back where it was.
#
#   e2e_network.sh VURN ROTSIM ROTCTLLOAD
set -euo pipefail
vurn=$1
rotsim=$2
rotctlload=$3
export QT_QPA_PLATFORM=offscreen

source "$(dirname "$0")/common.sh"

received() {
    grep -qx "received $1" "$work/rotsim.out"
}

# The sockets a process holds open, as ss lists them with their owners.
sockets_of() {
    ss -tuanpH 2>/dev/null | grep "pid=$1," || true
}

"$rotsim" "$work/rotator" >"$work/rotsim.out" 2>"$work/rotsim.err" &
pids+=($!)
wait_for test -L "$work/rotator" || fail "the simulator made no device"
device=$(readlink "$work/rotator")

# --- Nothing listens unless asked. ---
"$vurn" --port "$device" >"$work/quiet.out" 2>"$work/quiet.err" &
quiet_pid=$!
pids+=("$quiet_pid")
sleep 1
kill -0 "$quiet_pid" || fail "VURN ended without --listen"
[[ -z $(sockets_of "$quiet_pid") ]] || fail "sockets without --listen: $(sockets_of "$quiet_pid")"
kill "$quiet_pid"
wait "$quiet_pid" 2>/dev/null || true

# --- rotctld clients and UDP rotor packets. ---
# The logger packets' ports too are free ones (a VURN or N1MM's rotor
# program may hold the usual 12040 and 12000).
free_port port && free_port n1mm_port && free_port pst_port || fail "no free port"
mkdir -p "$XDG_CONFIG_HOME/vurn"
printf '[network]\nn1mmPort=%s\npstPort=%s\n' "$n1mm_port" "$pst_port" \
    >"$XDG_CONFIG_HOME/vurn/vurn.conf"
"$vurn" --port "$device" --listen "127.0.0.1:$port" --udp >"$work/vurn.out" 2>"$work/vurn.err" &
vurn_pid=$!
pids+=("$vurn_pid")
wait_for bash -c "ss -tlnH 'sport = :$port' | grep -q ." || fail "VURN does not listen on $port"

# Every socket is on loopback.
if sockets_of "$vurn_pid" | awk '{print $5}' | grep -v -E '^(127\.0\.0\.1|\[::1\]|\[::ffff:127\.0\.0\.1\]):'; then
    fail "a socket off loopback"
fi

rotctl=(rotctl -m 2 -r "127.0.0.1:$port")
"${rotctl[@]}" P 42 0 || fail "rotctl P failed"
wait_for received M042 || fail "P 42 0 did not reach the line"
heading=$("${rotctl[@]}" p | head -n1)
[[ $heading == 42* ]] || fail "rotctl p answered '$heading'"
"${rotctl[@]}" S || fail "rotctl S failed"
wait_for received S || fail "S did not reach the line"

n1mm='<N1MMRotor><rotor>TOWER</rotor><goazi>55.0</goazi><offset>0.0</offset><bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>'
printf '%s' "$n1mm" >"/dev/udp/127.0.0.1/$n1mm_port"
wait_for received M055 || fail "the N1MM packet did not reach the line"
printf '%s' '<N1MMRotor><stop>TOWER</stop></N1MMRotor>' >"/dev/udp/127.0.0.1/$n1mm_port"
wait_for bash -c "[[ \$(grep -c '^received S$' '$work/rotsim.out') -ge 2 ]]" ||
    fail "the N1MM stop packet did not reach the line"

# --- Sixteen clients, each sending requests as fast as it can, each from a
# loopback address of its own (one address is given only a few places). ---
clients=16
requests=1000
last_azimuth=123
resident_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$vurn_pid/status"; }
load_round() {
    local count=$1 client load_pids=()
    for ((client = 0; client < clients; ++client)); do
        "$rotctlload" "$port" "$count" "$last_azimuth" "127.0.1.$((client + 1))" \
            >"$work/load$client.out" 2>&1 &
        load_pids+=($!)
    done
    for client in "${!load_pids[@]}"; do
        wait "${load_pids[$client]}" ||
            fail "client $client: $(cat "$work/load$client.out")"
        [[ $(cat "$work/load$client.out") == "$count $count" ]] ||
            fail "client $client got $(cat "$work/load$client.out") replies of $count"
    done
}
# A first, small round, so that what the first connections allocate for
# good is in the starting figure.
load_round 10
start_kib=$(resident_kib)
load_round "$requests"
wait_for bash -c "[[ \$(grep '^received M' '$work/rotsim.out' | tail -n1) == 'received M$last_azimuth' ]]" ||
    fail "the newest target is not the last on the line: $(grep '^received' "$work/rotsim.out" | tail -n3)"
end_kib=$(resident_kib)
echo "resident set: $start_kib KiB before the load, $end_kib KiB after"
# AddressSanitizer keeps freed memory aside, so the figure means nothing there.
if [[ -z ${ASAN_OPTIONS:-} ]] && ((end_kib * 10 > start_kib * 11)); then
    fail "memory grew from $start_kib to $end_kib KiB"
fi

kill -0 "$vurn_pid" || fail "VURN ended during the session"
echo "PASS: rotctl, N1MM and $clients clients at full speed turned the simulator through VURN; no socket without --listen"
