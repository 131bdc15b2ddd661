#!/usr/bin/env bash
# The files the station reads, each replaced by a FIFO: opening one would
# wait for a writer that never comes, and the whole station with it. The
# accounts file or the settings file as a FIFO is reported and the station
# serves on (rotctld, and the web page, to which nobody can log in); the
# certificate as a FIFO is reported and ends the start with an error status.
# The country file as a FIFO held open without a writer, or as a device that
# never ends (/dev/zero): a turn to a call from the web page is refused with
# the reason, and rotctld's stop is answered and reaches the controller.
#
#   e2e_stationfiles.sh VURN ROTSIM
set -euo pipefail
vurn=$1
rotsim=$2
unset DISPLAY WAYLAND_DISPLAY
wait_limit_s=120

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
    timeout 60 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1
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
        heading=$(timeout 60 rotctl -m 2 -r "127.0.0.1:$listen" p | head -n1) ||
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

# The web page's JSON API, logged in as ann: POST `path` with `body`; prints
# the answer's body, then its status on a line of its own.
"$vurn" --add-user ann --role control <<<"ann-password-1" >/dev/null 2>"$work/add-user.err" ||
    fail "--add-user: $(cat "$work/add-user.err")"
post() {
    curl -sS -b "$work/jar" -c "$work/jar" -H 'Content-Type: application/json' -d "$2" \
        -w '\n%{http_code}' "http://127.0.0.1:$web$1"
}
refused_with_reason() {
    post /api/turn '{"call":"G4ABC"}' >"$work/turn.answer"
    grep -qF "$country: it is not a regular file" "$work/turn.answer"
}
mkfifo "$work/cty.fifo"
exec 3<>"$work/cty.fifo" # held open at both ends, and never written
for country in "$work/cty.fifo" /dev/zero; do
    what="the country file $country"
    printf '[station]\nlocator=EM13NA\ncountryFile=%s\n' "$country" >"$XDG_CONFIG_HOME/vurn/vurn.conf"
    free_port listen || fail "no free port"
    free_port web || fail "no free port"
    rm -f "$work/jar"
    "$vurn" --headless --port "$work/rotator" --listen "127.0.0.1:$listen" --web "127.0.0.1:$web" \
        >"$work/country.out" 2>"$work/country.err" &
    vurn_pid=$!
    pids+=("$vurn_pid")
    wait_for bash -c "ss -tlnH 'sport = :$web' | grep -q ." || stuck "the web page is not served"
    [[ $(post /api/login '{"user":"ann","password":"ann-password-1"}' | tail -n1) == 200 ]] ||
        stuck "ann cannot log in"
    # Said at the start, with the key that names it, not only at the first call.
    wait_for grep -q "No call can be placed until it is mended: it is \\[station\\] countryFile= in" \
        "$work/country.err" || stuck "the start says nothing of the country file: $(cat "$work/country.err")"
    wait_for refused_with_reason || stuck "a turn to a call answered $(cat "$work/turn.answer")"
    [[ $(tail -n1 "$work/turn.answer") == 404 ]] || stuck "a turn to a call: $(cat "$work/turn.answer")"
    stops=$(grep -c '^received S$' "$work/rotsim.out" || true)
    timeout 5 rotctl -m 2 -r "127.0.0.1:$listen" S || stuck "rotctld's stop is not answered"
    wait_for bash -c "(( \$(grep -c '^received S\$' '$work/rotsim.out') > $stops ))" ||
        stuck "the stop never reached the controller"
    [[ $(post /api/stop '{}' | tail -n1) == 200 ]] || stuck "the web page's stop is not answered"
    kill "$vurn_pid"
    wait "$vurn_pid" 2>/dev/null || true
done
exec 3>&-
echo "PASS: a FIFO for the accounts, settings, certificate or country file is reported and never waited on, nor a device that never ends"
