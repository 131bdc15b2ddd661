#!/usr/bin/env bash
# The program in a virtual X server pointing a Hamlib rotctld (the dummy
# rotator, on loopback) through Hamlib's network model, driven with the
# mouse and keyboard; Hamlib's own rotctl reads where the rotator went. The
# daemon dies mid-session and comes back: one report, and the window goes on.
#
#   e2e_hamlib.sh VURN
set -euo pipefail

if [[ "${1:-}" != --in-x ]]; then
    # -noreset, as on a desktop: see e2e_choose.sh.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" --in-x "$@"
fi
shift
vurn=$1
export QT_QPA_PLATFORM=xcb
source "$(dirname "$0")/common.sh"

process_limit_s=180

port=$(free_port) || fail "no free port"
start_daemon() {
    rotctld -m 1 -T 127.0.0.1 -t "$port" >>"$work/rotctld.out" 2>&1 &
    daemon_pid=$!
    pids+=("$daemon_pid")
    wait_for bash -c "ss -tlnH 'sport = :$port' | grep -q ." || fail "rotctld did not start"
}
# The dummy rotator turns at 6 degrees a second; wait until it is there.
rotator_reads() {
    local azimuth
    azimuth=$(rotctl -m 2 -r "127.0.0.1:$port" p 2>/dev/null | head -n1) || return 1
    [[ ${azimuth%%.*} == "$1" ]]
}

start_daemon
timeout "$process_limit_s" "$vurn" --rotator 2 --port "127.0.0.1:$port" \
    >"$work/vurn.out" 2>"$work/vurn.err" &
vurn_pid=$!
pids+=("$vurn_pid")
wait_for find_window "^VURN   V1\.0\.0   127\.0\.0\.1:$port\$" || fail "no VURN window"
main_window=$window
xdotool windowfocus --sync "$window"

click_at "${from_box[@]}"
xdotool type --delay 20 EM13NA
click_at "${to_box[@]}"
xdotool type --delay 20 JO01AA
click_at "${calculate_button[@]}"
click_at "${rotate_button[@]}"
wait_for rotator_reads 42 || fail "the rotator did not turn to 42"

# The daemon goes away: the next Rotate brings one report, and the window stays.
kill "$daemon_pid"
wait "$daemon_pid" 2>/dev/null || true
click_at "${rotate_button[@]}"
wait_for find_window '^TAVELON$' || fail "no report when rotctld went away"
xdotool windowfocus --sync "$window" key Return
wait_for bash -c "! xdotool search --onlyvisible --name '^TAVELON\$' >/dev/null" ||
    fail "the report stayed up"
kill -0 "$vurn_pid" || fail "VURN ended when rotctld went away"
[[ $(grep -c '^vurn: ' "$work/vurn.err") == 1 ]] || fail "not exactly one report"

# Back again: the next jog opens the link anew and turns the rotator.
start_daemon
window=$main_window
click_at "${jog_cw_button[@]}"
wait_for rotator_reads 44 || fail "the jog after rotctld came back did not turn it"
if find_window '^TAVELON$'; then fail "a report after rotctld came back"; fi

kill "$vurn_pid"
echo "PASS: rotctld turned to 42, one report when it went away, 44 once it was back"
