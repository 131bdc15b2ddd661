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
# The short path runs from the centre towards the north-east: once the map
# is painted, some of the picture's pixels are the path's yellow.
map_shows_path() {
    import -window "$window" "$out/map-window.png" &&
        [[ $(convert "$out/map-window.png" -fuzz 8% -fill black +opaque '#ffd23c' -format '%[fx:mean>0]' info:) == 1 ]]
}
wait_for map_shows_path || fail "the map window shows no path"

kill -0 "$vurn_pid" || fail "VURN ended during the session"
if grep -q '^vurn:' "$work/vurn.err"; then fail "VURN reported a failure"; fi
kill "$vurn_pid"

# --- Two rotors, and the first one's controller gone: the station goes on. ---
"$rotsim" "$work/rotator1" >"$work/rotsim1.out" 2>"$work/rotsim1.err" &
first_sim=$!
pids+=("$first_sim")
"$rotsim" "$work/rotator2" >"$work/rotsim2.out" 2>"$work/rotsim2.err" &
pids+=($!)
wait_for test -L "$work/rotator1" || fail "the simulator made no first device"
wait_for test -L "$work/rotator2" || fail "the simulator made no second device"
mkdir -p "$XDG_CONFIG_HOME/vurn"
printf '[rotator]\nport=%s\n\n[rotator2]\nport=%s\nname=40m beam\n' \
    "$work/rotator1" "$work/rotator2" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
timeout "$process_limit_s" "$vurn" 2>"$work/station.err" &
station_pid=$!
pids+=("$station_pid")
# With two rotors the caption names the selected one.
wait_for find_window '^VURN   V1\.0\.0   Rotor 1$' || fail "no window naming Rotor 1"
main_window=$window

kill "$first_sim"
wait "$first_sim" 2>/dev/null || true
# One notice beside the window, and the window goes on.
wait_for find_window '^TAVELON$' || fail "no notice of the lost line"
kill -0 "$station_pid" || fail "VURN ended when one rotor's line was lost"
grep -qF "vurn: Lost the rotator port $work/rotator1" "$work/station.err" ||
    fail "the loss is not on standard error"
# The other rotor turns at once, the notice still up.
window=$main_window
xdotool windowfocus --sync "$main_window" key ctrl+2
wait_for find_window '^VURN   V1\.0\.0   40m beam$' || fail "Ctrl+2 did not select the 40m beam"
window=$main_window
click_at "${rotate_button[@]}"
wait_for grep -q '^received M000' "$work/rotsim2.out" || fail "the 40m beam got no Rotate"
find_window '^TAVELON$' || fail "the notice went while the line was still down"

# The first controller back behind the same name: the notice goes by itself,
# and the first rotor turns again.
"$rotsim" "$work/rotator1" >"$work/rotsim1b.out" 2>"$work/rotsim1b.err" &
pids+=($!)
wait_for bash -c "! xdotool search --onlyvisible --name '^TAVELON$' >/dev/null" ||
    fail "the notice stayed after the line was back"
window=$main_window
xdotool windowfocus --sync "$main_window" key ctrl+1
wait_for find_window '^VURN   V1\.0\.0   Rotor 1$' || fail "Ctrl+1 did not select Rotor 1"
window=$main_window
click_at "${rotate_button[@]}"
wait_for grep -q '^received M000' "$work/rotsim1b.out" || fail "Rotor 1 got no Rotate once back"
kill -0 "$station_pid" || fail "VURN ended during the session"
kill "$station_pid"
rm "$XDG_CONFIG_HOME/vurn/vurn.conf"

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

echo "PASS: M042 and M044 on the line; one rotor's lost line left the other and the window; screenshots in $out/vurn.png and $out/map-window.png"
