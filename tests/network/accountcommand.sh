#!/usr/bin/env bash
# vurn --add-user and --remove-user: the password from a pipe, only its
# argon2id hash kept, the file for its owner's eyes only, passwords of at
# least 8 characters, eight commands at once losing no account, and usage
# errors.
#   accountcommand.sh VURN
set -euo pipefail
vurn=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch
users=$scratch/vurn/users

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs vurn with the rest as arguments and standard input from $input;
# prints its exit status.
status_of() {
    local status=0
    "$vurn" "$@" <<<"$input" >/dev/null 2>"$scratch/stderr" || status=$?
    echo "$status"
}

input=first-secret
[[ $(status_of --add-user ann --role control) == 0 ]] || fail "--add-user: $(cat "$scratch/stderr")"
[[ $(stat -c %a "$users") == 600 ]] || fail "the accounts file is mode $(stat -c %a "$users")"
grep -q '^ann:control:\$argon2id\$' "$users" || fail "no argon2id hash for ann: $(cat "$users")"
! grep -q first-secret "$users" || fail "the password is in the file"

# The same name again: a new password and role, still one line.
input=second-secret
[[ $(status_of --add-user ann --role admin) == 0 ]] || fail "changing ann"
[[ $(grep -c '^ann:' "$users") == 1 && $(grep -c '^ann:admin:' "$users") == 1 ]] \
    || fail "ann is not one admin line: $(cat "$users")"
input=third-secret
[[ $(status_of --add-user bob --role view) == 0 ]] || fail "adding bob"

# Shorter than 8 characters is refused (status 1, input refused, not 2, a
# command line not understood), however many bytes it takes; 8 will do.
for input in x 1234567 ééééééé; do
    [[ $(status_of --add-user dave --role view) == 1 ]] || fail "the password '$input' was taken"
    grep -q 'at least 8 characters' "$scratch/stderr" || fail "'$input': $(cat "$scratch/stderr")"
done
! grep -q '^dave:' "$users" || fail "a refused password made an account"
input=éééééééé
[[ $(status_of --add-user dave --role view) == 0 ]] || fail "8 characters: $(cat "$scratch/stderr")"

# Eight at once: each that says it added its account did, and each that did
# not says it failed.
crowd=()
for n in 1 2 3 4 5 6 7 8; do
    "$vurn" --add-user "crowd$n" --role view <<<"crowd-secret-$n" >/dev/null 2>"$scratch/crowd$n" &
    crowd+=($!)
done
for n in 1 2 3 4 5 6 7 8; do
    status=0
    wait "${crowd[$((n - 1))]}" || status=$?
    if ((status == 0)); then
        grep -q "^crowd$n:view:" "$users" || fail "crowd$n was added, it said, but is not in the file"
    else
        [[ -s $scratch/crowd$n ]] || fail "crowd$n failed without a word"
    fi
done
[[ $(grep -c '^crowd' "$users") == 8 ]] || fail "of eight at once, $(grep -c '^crowd' "$users") kept"
[[ $(find "$scratch/vurn" -type f | wc -l) == 1 ]] || fail "left behind: $(ls "$scratch/vurn")"

# Refused, with nothing changed.
before=$(cat "$users")
input=x
for arguments in "--add-user ann --role owner" "--add-user ann" "--role view" \
                 "--add-user bad:name --role view" "--remove-user nobody" \
                 "--add-user ann --role view --web 8080" "--add-user ann --role view --remove-user bob"; do
    # shellcheck disable=SC2086
    [[ $(status_of $arguments) == 2 ]] || fail "'$arguments' was not refused as a usage error"
done
input=
[[ $(status_of --add-user carol --role view) == 1 ]] || fail "an empty password was taken"
[[ $(cat "$users") == "$before" ]] || fail "a refused command changed the file"

input=
[[ $(status_of --remove-user ann) == 0 ]] || fail "--remove-user ann"
! grep -q '^ann:' "$users" || fail "ann is still there"
grep -q '^bob:view:' "$users" || fail "bob went with ann"
echo "PASS"
