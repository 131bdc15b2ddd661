#!/usr/bin/env bash
# Choosing the controller in the built program, in a virtual X server against
# the rotator simulator, with the keyboard and mouse as a person would: with
# no settings file and nothing at serial port 11, VURN asks for the
# controller; the next start opens the chosen one without asking.
#
#   e2e_choose.sh VURN ROTSIM
#
# Exits 77 (skipped) on a machine that has serial port 11, where VURN
# opens it instead of asking.
set -euo pipefail

skipped=77
port11=/dev/ttyS10

if [[ "${1:-}" != --in-x ]]; then
    if [[ -e $port11 ]]; then
        echo "SKIP: this machine has $port11 (serial port 11), so VURN does not ask for a controller"
        exit "$skipped"
    fi
    # -noreset: a desktop always has clients of its own, so its X server
    # never starts afresh between one program leaving and the next coming;
    # a bare Xvfb does, and a program starting just then finds no display.
    exec xvfb-run -a -s "-screen 0 640x480x24 -noreset" bash "$0" --in-x "$@"
fi
shift
vurn=$1
rotsim=$2
export QT_QPA_PLATFORM=xcb

process_limit_s=120
# An empty home for the settings file (common.sh makes it): nothing chosen yet.
source "$(dirname "$0")/common.sh"

# Whether VURN shows at least this many windows.
windows_shown() {
    [[ $(xdotool search --onlyvisible --class '^vurn$' 2>/dev/null | wc -l) -ge $1 ]]
}

no_window() {
    ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1
}


# Calculates from EM13NA to JO01AA and rotates; waits for the command.
calculate_and_rotate() {
    local before
    before=$(grep -c '^received ' "$work/rotsim.out" || true)
    click_at "${to_box[@]}"
    xdotool type --delay 20 JO01AA
    click_at "${calculate_button[@]}"
    click_at "${rotate_button[@]}"
    wait_for received_count $((before + 1)) || fail "Rotate sent nothing"
    [[ $(grep '^received ' "$work/rotsim.out" | tail -n1) == "received M042" ]] ||
        fail "the simulator received: $(grep '^received ' "$work/rotsim.out")"
}

"$rotsim" "$work/rotator" >"$work/rotsim.out" 2>"$work/rotsim.err" &
pids+=($!)
wait_for test -L "$work/rotator" || fail "the simulator made no device"
device=$(readlink "$work/rotator")
caption="^VURN   V1\\.0\\.0   ${device//./\\.}\$"

# --- First start: no controller at serial port 11, so VURN asks. ---
timeout "$process_limit_s" "$vurn" >"$work/first.out" 2>"$work/first.err" &
first_pid=$!
pids+=("$first_pid")
wait_for find_window '^TAVELON$' || fail "no question at start-up"
no_window '^VURN' || fail "the main window came before the controller"
# The question's first button, Choose controller…, has the focus.
xdotool windowfocus --sync "$window" key Return

wait_for find_window '^Controller$' || fail "Choose controller… opened no dialog"
# Alt+P: the Port box; its text (serial port 11) is replaced whole.
xdotool windowfocus --sync "$window" key alt+p ctrl+a
xdotool type --delay 20 "$device"
xdotool key Return
wait_for find_window "$caption" || fail "no VURN window on $device after OK"
no_window '^Controller$' || fail "the dialog stayed open"
xdotool windowfocus --sync "$window"
click_at "${from_box[@]}"
xdotool type --delay 20 EM13NA
calculate_and_rotate
grep -qxF "port=$device" "$XDG_CONFIG_HOME/vurn/vurn.conf" || fail "the choice was not remembered"

# Gone with its window, as a desktop's force-close leaves it (no window
# manager here to ask it politely); the line is free again.
xdotool windowkill "$window"
status=0
wait "$first_pid" || status=$?
((status != 124)) || fail "VURN did not end with its window"

# --- Second start: the remembered controller, without asking. ---
timeout "$process_limit_s" "$vurn" >"$work/second.out" 2>"$work/second.err" &
second_pid=$!
pids+=("$second_pid")
wait_for find_window "$caption" || fail "no VURN window on the remembered $device"
no_window '^TAVELON$' || fail "VURN asked again"
xdotool windowfocus --sync "$window"

# Ctrl+K while typing opens the Controller dialog and leaves the From box
# as typed: the window's shortcut, not the box's delete-to-end-of-line.
click_at "${from_box[@]}"
xdotool type --delay 20 EM13NA
xdotool key Home ctrl+k
wait_for find_window '^Controller$' || fail "Ctrl+K in the From box opened no dialog"
xdotool windowfocus --sync "$window" key Escape
wait_for no_window '^Controller$' || fail "Escape did not close the dialog"
find_window "$caption" || fail "the VURN window went away"
xdotool windowfocus --sync "$window"
calculate_and_rotate

# The Menu key, with the focus on Rotate, opens the context menu (a popup
# window of the program's besides the main one); its first entry is
# Controller….
xdotool key Menu
wait_for windows_shown 2 || fail "the Menu key opened no menu"
xdotool key Down Return
wait_for find_window '^Controller$' || fail "the menu's first entry opened no dialog"
xdotool windowfocus --sync "$window" key Escape
wait_for no_window '^Controller$' || fail "Escape did not close the dialog"

kill -0 "$second_pid" || fail "VURN ended during the session"
if grep -q '^vurn:' "$work/second.err"; then fail "VURN reported a failure"; fi
kill "$second_pid"

echo "PASS: asked once, $device remembered; Ctrl+K and the Menu key open the dialog"
