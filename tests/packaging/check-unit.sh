#!/usr/bin/env bash
# The systemd user unit restarts vurn --headless after a failure, but not
# for ever, and not after the statuses that only the user can mend: 1 (the
# settings cannot be used, the controller can never work) and 2 (nothing to
# serve). systemd reads the unit without a complaint.
#   check-unit.sh UNIT
set -euo pipefail
unit=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The value of `key` in the unit; empty when it is not set.
value() {
    sed -n "s/^$1=//p" "$unit" | tail -n1
}

[[ $(value Restart) == on-failure ]] || fail "the unit does not restart on a failure"
for status in 1 2; do
    grep -qw "$status" <<<"$(value RestartPreventExitStatus)" \
        || fail "the unit restarts after status $status"
done
burst=$(value StartLimitBurst)
interval=$(value StartLimitIntervalSec)
[[ $burst =~ ^[1-9][0-9]*$ ]] || fail "StartLimitBurst is '$burst': restarts are not bounded"
[[ $interval =~ ^[1-9][0-9]*$ ]] || fail "StartLimitIntervalSec is '$interval': restarts are not bounded"
# The limits belong to [Unit]: systemd ignores them in [Service].
unit_section=$(sed -n '/^\[Unit\]/,/^\[/p' "$unit")
grep -q '^StartLimitBurst=' <<<"$unit_section" || fail "StartLimitBurst is not in [Unit]"

if command -v systemd-analyze >/dev/null; then
    # Its ExecStart names vurn by PATH; a stand-in lets systemd check the rest.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    printf '#!/bin/sh\n' >"$work/vurn"
    chmod +x "$work/vurn"
    cp "$unit" "$work/vurn.service"
    sed -i "s|^ExecStart=vurn|ExecStart=$work/vurn|" "$work/vurn.service"
    report=$(systemd-analyze verify --man=no "$work/vurn.service" 2>&1) || fail "systemd-analyze: $report"
    [[ -z $report ]] || fail "systemd-analyze: $report"
fi
echo "PASS: the unit restarts after a failure, bounded, and not after status 1 or 2"
