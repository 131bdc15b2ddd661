#!/usr/bin/env bash
# Builds the Debian package and checks what a user gets from it: the
# program, its window module, the simulator, the manual pages, the desktop
# entry, the icon, the AppStream metadata, the copyright and changelog, the
# declared dependencies, one version throughout, a package that lintian
# passes without errors or warnings, and programs that start from where the
# package puts them. With CI=true as root it also installs the package with
# apt-get for real, and purges it again afterwards, leaving nothing behind.
#   check-deb.sh BUILD_DIR SIMULATOR
set -euo pipefail
build=$1
simulator=$2

scratch=$(mktemp -d)
simulator_pid=
cleanup() {
    [[ -n $simulator_pid ]] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the command until it succeeds, for at most a minute: a bound for a
# hang, never a speed the machine must reach.
wait_for() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# A TCP port on loopback that nothing holds now, as the system hands it out.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=("$scratch"/package/vurn_*.deb)
[[ -f ${deb[0]} ]] || fail "cpack made no vurn_*.deb"
echo "built ${deb[0]##*/}"

depends=$(dpkg-deb -f "${deb[0]}" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 fonts-liberation2 libhamlib4 hamradio-files \
    libqt6httpserver6 libqt6websockets6 libsodium23 libssl3 libnova-0.16-0; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done

root=$scratch/root
dpkg -x "${deb[0]}" "$root"
manpages=(usr/share/man/man1/vurn.1.gz usr/share/man/man1/vurn-rotsim.1.gz)
# The metadata is named after its component id.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
metainfo=("${metainfo[@]#"$root"/}")
for file in usr/bin/vurn usr/bin/vurn-rotsim \
            usr/lib/x86_64-linux-gnu/vurn/vurn-window.so usr/lib/x86_64-linux-gnu/vurn/vurn-network.so \
            usr/lib/x86_64-linux-gnu/vurn/vurn-station.so usr/lib/x86_64-linux-gnu/vurn/vurn-map.so \
            usr/lib/x86_64-linux-gnu/vurn/vurn-mapcommand.so \
            usr/lib/systemd/user/vurn.service \
            usr/share/applications/vurn.desktop usr/share/icons/hicolor/scalable/apps/vurn.svg \
            usr/share/doc/vurn/copyright usr/share/doc/vurn/changelog.gz \
            "${manpages[@]}" "${metainfo[0]}"; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
desktop-file-validate "$root/usr/share/applications/vurn.desktop" ||
    fail "the desktop entry does not validate"

# The compressed files hold neither a name nor a time stamp, so that every
# build of one version gives the same bytes.
for file in "${manpages[@]}" usr/share/doc/vurn/changelog.gz; do
    header=$(file -b "$root/$file")
    [[ $header == *"max compression"* && $header != *"last modified"* && $header != *'was "'* ]] ||
        fail "/$file is not compressed reproducibly: $header"
done

# The manual pages render without a warning, as man shows them.
for page in "${manpages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$root/$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about /$page: $warnings"
done

# The copyright file is in Debian's machine-readable form, and names the
# licence of the program and of the land outlines.
copyright=$root/usr/share/doc/vurn/copyright
[[ $(head -n1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not machine-readable: $(head -n1 "$copyright")"
for field in 'License: GPL-3+' 'Files: src/map/data/*' 'License: public-domain'; do
    grep -qxF "$field" "$copyright" || fail "the copyright file lacks '$field'"
done

# The AppStream metadata validates with no error or warning (notes may stay),
# together with the desktop entry it launches.
validation=$(appstreamcli validate-tree --no-net "$root" 2>&1) ||
    fail "the AppStream metadata does not validate: $validation"
! grep -qE '^ *[EW]: ' <<<"$validation" || fail "the AppStream metadata has errors or warnings: $validation"
grep -qF '<launchable type="desktop-id">vurn.desktop</launchable>' "$root/${metainfo[0]}" ||
    fail "the AppStream metadata does not launch vurn.desktop"

# One version throughout: the package's, the program's, the manual pages',
# the changelog's and the metadata's all come from the project's.
version=$(dpkg-deb -f "${deb[0]}" Version)
[[ $("$root/usr/bin/vurn" --version) == "vurn V$version" ]] ||
    fail "vurn --version does not say $version: $("$root/usr/bin/vurn" --version)"
for page in "${manpages[@]}"; do
    # Not zcat | grep -q: grep may end before zcat has written it all, and
    # the pipeline then fails with zcat's SIGPIPE.
    grep -q "^\.TH .* \"VURN $version\" " <(zcat "$root/$page") || fail "/$page is not of version $version"
done
zcat "$root/usr/share/doc/vurn/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog's newest entry is $changelog_version, not $version"
grep -qF "<release version=\"$version\"" "$root/${metainfo[0]}" ||
    fail "the AppStream metadata does not name release $version"
echo "version $version throughout"

# Debian's own checker finds nothing worse than a note.
lintian_report=$(lintian --fail-on error,warning "${deb[0]}" 2>&1) ||
    fail "lintian finds errors or warnings: $lintian_report"
! grep -qE '^[EW]: ' <<<"$lintian_report" || fail "lintian finds errors or warnings: $lintian_report"
echo "lintian passes the package"

"$simulator" "$scratch/rotator" >"$scratch/simulator.log" &
simulator_pid=$!
wait_for test -e "$scratch/rotator" || fail "the simulator made no device"

# Runs one installed copy: --calc answers, and the window comes up on the
# simulator's port (found its module) and stays up until stopped.
check_program() {
    local vurn=$1 out status=0
    out=$("$vurn" --calc EM13NA JO01AA) || fail "$vurn --calc failed"
    [[ $out == "azimuth 42 distance 4749" ]] || fail "$vurn --calc printed '$out'"
    QT_QPA_PLATFORM=offscreen timeout 3 "$vurn" --port "$scratch/rotator" || status=$?
    [[ $status == 124 ]] || fail "$vurn did not keep its window up (exit status $status)"
    echo "$vurn answers --calc and starts its window"

    # The network module is found beside the window module: a rotctld
    # client turns the simulator through it.
    local port window_pid turned= before
    port=$(free_port) || fail "no free port"
    before=$(grep -c '^received M017$' "$scratch/simulator.log" || true)
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$scratch/config timeout 120 \
        "$vurn" --port "$scratch/rotator" --listen "127.0.0.1:$port" 2>"$scratch/listen.err" &
    window_pid=$!
    wait_for rotctl -m 2 -r "127.0.0.1:$port" P 17 0 2>/dev/null && turned=yes
    turned_count() { (($(grep -c '^received M017$' "$scratch/simulator.log") > before)); }
    [[ -n $turned ]] && wait_for turned_count || true
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
    [[ -n $turned ]] && turned_count ||
        fail "$vurn --listen did not turn the simulator: $(cat "$scratch/listen.err")"
    echo "$vurn takes rotctld requests through its network module"
}

# Runs one installed copy of the simulator: it makes a pseudo-terminal and
# names it first, and ends cleanly on SIGTERM.
check_simulator() {
    local rotsim=$1 log first status=0 pid
    log=$(mktemp -p "$scratch")
    "$rotsim" >"$log" &
    pid=$!
    wait_for test -s "$log" || true
    first=$(head -n1 "$log")
    local device=${first#device }
    [[ $first =~ ^device\ /dev/pts/[0-9]+$ && -c $device ]] || {
        kill "$pid"
        fail "$rotsim printed '$first' first"
    }
    kill "$pid"
    wait "$pid" || status=$?
    [[ $status == 0 ]] || fail "$rotsim ended with status $status on SIGTERM"
    echo "$rotsim starts on $device"
}

check_program "$root/usr/bin/vurn"
check_simulator "$root/usr/bin/vurn-rotsim"

is_installed() {
    dpkg-query -W -f='${Status}' vurn 2>/dev/null | grep -q 'install ok installed'
}

if [[ ${CI:-} == true && $(id -u) == 0 ]]; then
    # The machine has one package database: another run of this check (a
    # second suite beside this one) installs and purges in turn, not at once.
    exec 9>/run/lock/vurn-package-check
    flock 9
    is_installed && fail "a vurn package is installed already; not replacing it"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${deb[0]}" >/dev/null
    # What the package put on the machine, for checking that purging takes
    # it all away again: its files, and the folders that are its own.
    mapfile -t owned < <(dpkg -L vurn | while read -r path; do
        [[ ! -d $path || $path == */vurn ]] && echo "$path"
    done)
    status=0
    (check_program /usr/bin/vurn && check_simulator /usr/bin/vurn-rotsim) || status=$?
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vurn >/dev/null
    [[ $status == 0 ]] || exit "$status"
    is_installed && fail "vurn is still installed after apt-get purge"
    state=$(dpkg-query -W -f='${Status}' vurn 2>/dev/null || true)
    [[ -z $state || $state == *not-installed ]] || fail "vurn is left as '$state' after apt-get purge"
    [[ ${#owned[@]} -gt 5 ]] || fail "dpkg -L listed only ${#owned[@]} paths of vurn"
    for path in "${owned[@]}"; do
        [[ ! -e $path && ! -L $path ]] || fail "$path is left after apt-get purge"
    done
    echo "the installed package works, and purging it leaves none of its ${#owned[@]} paths"
fi
echo PASS
