# What the end-to-end scripts share: a scratch folder, processes ended on
# exit, bounded waits, and finding and clicking windows in the X server.
# Sourced; the script sets `wait_limit_s` first where 120 s will not do.

wait_limit_s=${wait_limit_s:-120}

# Where the controls sit in VURN's main window, in pixels from its top left
# corner.
from_box=(108 30)
to_box=(108 78)
calculate_button=(108 126)
rotate_button=(108 182)
jog_cw_button=(36 182)
work=$(mktemp -d)
# Programs under test keep their settings in a scratch folder.
export XDG_CONFIG_HOME=$work/config
# And find no session bus. Without an address, Qt's accessibility bridge has
# libdbus launch one for the X display, and a program started just after
# another was cut off from that display has been seen to wait on that
# launch past every bound here, before showing a window.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Says what failed, shows every log in the scratch folder and the settings
# file, and exits 1.
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.out "$work"/*.err "$XDG_CONFIG_HOME"/vurn/vurn.conf; do
        [[ -s $log ]] && { echo "--- $(basename "$log")"; cat "$log"; } >&2
    done
    exit 1
}

# Runs the command until it succeeds; fails after wait_limit_s seconds.
# Every wait polls and goes on as soon as its condition holds; the bound
# only matters when something is broken.
wait_for() {
    local deadline=$((SECONDS + wait_limit_s))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Sets `window` to the first mapped window whose name matches.
find_window() {
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [[ -n $window ]]
}

click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Whether the rotator simulator (its output in $work/rotsim.out) has received
# at least this many commands.
received_count() {
    [[ $(grep -c '^received ' "$work/rotsim.out") -ge $1 ]]
}

# A port that no TCP or UDP socket uses now, below the range the system
# hands out to outgoing connections (a client connecting elsewhere meanwhile
# cannot take it before the program under test binds it), and not handed out
# before by this script. Run it in the script's own shell (port=$(free_port)
# forgets what it handed out): free_port NAME sets NAME.
handed_out=" "
free_port() {
    local first_ephemeral top candidate
    read -r first_ephemeral _ </proc/sys/net/ipv4/ip_local_port_range
    top=$((first_ephemeral - 1))
    ((top > 20100)) || top=60000
    for candidate in $(shuf -i "20000-$top" -n 50); do
        if [[ $handed_out != *" $candidate "* ]] && ! ss -tuanH "sport = :$candidate" | grep -q .; then
            handed_out+="$candidate "
            if (($# > 0)); then printf -v "$1" %s "$candidate"; else echo "$candidate"; fi
            return
        fi
    done
    return 1
}
