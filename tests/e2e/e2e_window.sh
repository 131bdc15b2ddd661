#!/usr/bin/env bash
# The built program in a virtual X server, against the rotator controller
# simulator, driven with the mouse and keyboard as a person would.
#
#   e2e_window.sh VURN ROTSIM OUTDIR
#
# Leaves OUTDIR/vurn.png, a screenshot of the window after a Calculate, and
# OUTDIR/map-window.png, the map window its shortcut opens then.
set -euo pipefail

if [[ "${1:-}" != --in-x ]]; then
    # A 24-bit screen: xvfb-run's default of 8 bits would spoil the screenshot.
    # -noreset, as on a desktop: see e2e_choose.sh.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" --in-x "$@"
fi
shift
vurn=$1
rotsim=$2
out=$3
export QT_QPA_PLATFORM=xcb

process_limit_s=120
source "$(dirname "$0")/common.sh"


# --- The whole loop: locators in, commands out on the simulated line. ---
"$rotsim" "$work/rotator" >"$work/rotsim.out" 2>"$work/rotsim.err" &
pids+=($!)
wait_for test -L "$work/rotator" || fail "the simulator made no device"

timeout "$process_limit_s" "$vurn" --port "$work/rotator" 2>"$work/vurn.err" &
vurn_pid=$!
pids+=("$vurn_pid")
wait_for find_window '^VURN   V1\.0\.0   ' || fail "no VURN window"
xdotool windowfocus --sync "$window"

click_at "${from_box[@]}"
xdotool type --delay 20 EM13NA
click_at "${to_box[@]}"
xdotool type --delay 20 JO01AA
click_at "${calculate_button[@]}"
click_at "${rotate_button[@]}"
wait_for received_count 1 || fail "Rotate sent nothing"
click_at "${jog_cw_button[@]}"
wait_for received_count 2 || fail "Jog CW sent nothing"

received=$(grep '^received ' "$work/rotsim.out")
[[ $received == $'received M042\nreceived M044' ]] ||
    fail "the simulator received: $received"

# The Rotate arrived after Calculate, so the boxes show the results by now.
import -window "$window" "$out/vurn.png"
[[ $(identify -format '%wx%h' "$out/vurn.png") == 217x230 ]] ||
    fail "screenshot of $(identify -format '%wx%h' "$out/vurn.png") pixels"

# The map, opened with its shortcut, shows the path just calculated.
main_window=$window
xdotool windowfocus --sync "$main_window" key ctrl+m
wait_for find_window '^VURN map$' || fail "Ctrl+M opened no map window"
sleep 0.5 # the first paint
import -window "$window" "$out/map-window.png"
# The short path runs from the centre towards the north-east: some of the
# picture's pixels must be the path's yellow.
[[ $(convert "$out/map-window.png" -fuzz 8% -fill black +opaque '#ffd23c' -format '%[fx:mean>0]' info:) == 1 ]] ||
    fail "the map window shows no path"

kill -0 "$vurn_pid" || fail "VURN ended during the session"
if grep -q '^vurn:' "$work/vurn.err"; then fail "VURN reported a failure"; fi
kill "$vurn_pid"

# --- A missing device: a report, no window, a failed exit. ---
missing="$work/no-such-port"
timeout "$process_limit_s" "$vurn" --port "$missing" 2>"$work/missing.err" &
missing_pid=$!
pids+=("$missing_pid")
wait_for find_window '^TAVELON$' || fail "no report on a missing device"
report_box=$window
if find_window '^VURN'; then fail "the window was shown despite the failure"; fi
xdotool windowfocus --sync "$report_box" key Return

status=0
wait "$missing_pid" || status=$?
((status != 0)) || fail "VURN exited 0 on a missing device"
((status != 124)) || fail "VURN did not end after its report"
grep -qF "vurn: Cannot open the rotator port $missing" "$work/missing.err" ||
    fail "no report on standard error"

echo "PASS: M042 and M044 on the line; screenshots in $out/vurn.png and $out/map-window.png"
