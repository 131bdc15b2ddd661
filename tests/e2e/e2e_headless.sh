#!/usr/bin/env bash
# The station with no display: vurn --headless serves Hamlib's rotctl on
# loopback, loads no GUI library, lives through its controller going away
# (the simulator's device link closed and removed) answering that there is
# no controller, turns the controller that comes back behind the same name,
# and ends with status 0 on SIGTERM.
#
#   e2e_headless.sh VURN ROTSIM
set -euo pipefail
vurn=$1
rotsim=$2
unset DISPLAY WAYLAND_DISPLAY

source "$(dirname "$0")/common.sh"

start_simulator() {
    "$rotsim" "$work/rotator" >"$work/rotsim.out" 2>"$work/rotsim.err" &
    rotsim_pid=$!
    pids+=("$rotsim_pid")
    wait_for test -L "$work/rotator" || fail "the simulator made no device"
}

received() {
    grep -qx "received $1" "$work/rotsim.out"
}

rotctl_says() {
    rotctl -m 2 -r "127.0.0.1:$port" "$@" 2>&1
}

# A controller that can never work ends the service at once with the
# settings' status (1), which its unit does not restart on; it is not
# retried for ever.
mkdir "$work/folder"
: >"$work/plain-file"
for unworkable in "--port /dev/null" "--port $work/folder" "--port $work/plain-file" \
                  "--rotator 99999 --port $work/missing"; do
    status=0
    # shellcheck disable=SC2086 # the options split into words
    timeout 60 "$vurn" --headless $unworkable --listen "127.0.0.1:$(free_port)" >"$work/unworkable.out" \
        2>"$work/unworkable.err" || status=$?
    [[ $status -eq 1 ]] || fail "vurn --headless $unworkable ended with status $status"
    if grep -q "serving" "$work/unworkable.err"; then
        fail "vurn --headless $unworkable said it was serving"
    fi
done

start_simulator
port=$(free_port) || fail "no free port"
# Started on a missing device, which the simulator then makes: still
# waited for.
mv "$work/rotator" "$work/rotator-later"
"$vurn" --headless --port "$work/rotator" --listen "127.0.0.1:$port" \
    >"$work/vurn.out" 2>"$work/vurn.err" &
vurn_pid=$!
pids+=("$vurn_pid")
wait_for bash -c "ss -tlnH 'sport = :$port' | grep -q ." || fail "vurn --headless does not listen"
wait_for grep -q "no such device" "$work/vurn.err" || fail "the missing device was not reported"
# The start says what is served, and where.
wait_for grep -qF "serving rotor 1, Rotor 1: the built-in GS-232 line on $work/rotator at 38400 baud (waited for)." \
    "$work/vurn.err" || fail "the start did not name the rotor and its link"
grep -qF "rotctld clients of rotor 1 on 127.0.0.1:$port." "$work/vurn.err" ||
    fail "the start did not name the rotctld listener's address"
mv "$work/rotator-later" "$work/rotator"
wait_for grep -q "is back" "$work/vurn.err" || fail "the device that came was not opened"

# No GUI library is mapped into the service.
if grep -E 'libQt6(Gui|Widgets)|libxcb|libX11' "/proc/$vurn_pid/maps"; then
    fail "vurn --headless loaded a GUI library"
fi

rotctl_says P 42 0 >/dev/null || fail "rotctl P failed"
wait_for received M042 || fail "M042 did not reach the controller"

# The controller goes away: its device link and its line with it.
kill "$rotsim_pid"
wait "$rotsim_pid" 2>/dev/null || true
rm -f "$work/rotator"
wait_for grep -q "Lost the rotator port" "$work/vurn.err" || fail "the outage was not logged"
answer=$(printf 'P 10.000000 0.000000\n' | timeout 60 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port; cat >&3; head -c 8 <&3")
[[ $answer == "RPRT -6" ]] || fail "a turn without a controller answered '$answer'"
kill -0 "$vurn_pid" || fail "vurn --headless ended when the controller went away"

# A new controller behind the same name gets the next turn.
start_simulator
wait_for bash -c "(( \$(grep -c 'is back' '$work/vurn.err') == 2 ))" || fail "the controller was not opened again"
rotctl_says P 44 0 >/dev/null || fail "rotctl P after the return failed"
wait_for received M044 || fail "M044 did not reach the returned controller"
[[ $(grep -c "Lost the rotator port" "$work/vurn.err") -eq 1 ]] || fail "the outage was logged more than once"

kill -TERM "$vurn_pid"
status=0
wait "$vurn_pid" || status=$?
[[ $status -eq 0 ]] || fail "SIGTERM ended vurn --headless with status $status"
echo "PASS: vurn --headless served rotctl without a GUI library, outlived its controller and ended on SIGTERM"
