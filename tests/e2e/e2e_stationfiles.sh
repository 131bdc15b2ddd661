#!/usr/bin/env bash
# The files the station reads, each replaced by a FIFO: opening one would
# wait for a writer that never comes, and the whole station with it. The
# accounts file or the settings file as a FIFO is reported and the station
# serves on (rotctld, and the web page, to which nobody can log in); the
# certificate as a FIFO is reported and ends the start with an error status.
#
#   e2e_stationfiles.sh VURN ROTSIM
set -euo pipefail
vurn=$1
rotsim=$2
unset DISPLAY WAYLAND_DISPLAY
wait_limit_s=15

source "$(dirname "$0")/common.sh"

"$rotsim" "$work/rotator" >"$work/rotsim.out" 2>"$work/rotsim.err" &
pids+=($!)
wait_for test -L "$work/rotator" || fail "the simulator made no device"
mkdir -p "$XDG_CONFIG_HOME/vurn"
: >"$work/key.pem"

# Fails; the station, which may be stuck in open() where SIGTERM cannot end
# it, is killed outright first.
stuck() {
    kill -KILL "$vurn_pid" 2>/dev/null || true
    fail "$what as a FIFO: $*"
}

# The status line of GET /api/state on `port`.
web_state() {
    timeout 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1
        printf 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
        head -n1 <&3" | tr -d '\r'
}

# FIFO, what it stands for, the report expected, and whether the station
# serves on (else it ends with an error status).
cases=(
    "$XDG_CONFIG_HOME/vurn/users|accounts|cannot read the accounts file %s: it is not a regular file|serves"
    "$XDG_CONFIG_HOME/vurn/vurn.conf|settings|cannot read the settings file %s: it is not a regular file|serves"
    "$work/certificate.pem|certificate|Cannot read the web page's certificate from %s: it is not a regular file|ends"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r fifo what report outcome <<<"$entry"
    rm -f "$XDG_CONFIG_HOME/vurn/users" "$XDG_CONFIG_HOME/vurn/vurn.conf"
    mkfifo "$fifo"
    # shellcheck disable=SC2059
    report=$(printf "$report" "$fifo")
    free_port listen && free_port web || fail "no free port"
    arguments=(--headless --port "$work/rotator" --listen "127.0.0.1:$listen" --web "127.0.0.1:$web")
    [[ $what == certificate ]] && arguments+=(--web-cert "$fifo" --web-key "$work/key.pem")
    "$vurn" "${arguments[@]}" >"$work/$what.out" 2>"$work/$what.err" &
    vurn_pid=$!
    pids+=("$vurn_pid")
    if [[ $outcome == serves ]]; then
        wait_for bash -c "ss -tlnH 'sport = :$web' | grep -q ." ||
            stuck "the web page is not served"
        [[ $(web_state "$web") == "HTTP/1.1 401 Unauthorized" ]] ||
            stuck "GET /api/state answered '$(web_state "$web")'"
        heading=$(timeout 5 rotctl -m 2 -r "127.0.0.1:$listen" p | head -n1) ||
            stuck "rotctld does not answer"
        [[ -n $heading ]] || stuck "rotctld answered nothing"
        grep -qF "$report" "$work/$what.err" || stuck "no report '$report'"
        kill "$vurn_pid"
        wait "$vurn_pid" 2>/dev/null || true
    else
        wait_for bash -c "! kill -0 $vurn_pid 2>/dev/null" || stuck "the start does not end"
        status=0
        wait "$vurn_pid" || status=$?
        ((status != 0)) || stuck "the start ended with status 0"
        grep -qF "$report" "$work/$what.err" || stuck "no report '$report'"
    fi
    rm -f "$fifo"
done
echo "PASS: a FIFO for the accounts, settings or certificate file is reported and never waited on"
