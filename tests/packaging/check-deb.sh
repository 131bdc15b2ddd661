#!/usr/bin/env bash
# Builds the Debian package and checks what a user gets from it: the
# program, its window module, the desktop entry and the icon, the declared
# dependencies, and a program that starts from where the package puts it.
# With CI=true as root it also installs the package with apt-get for real,
# and removes it again afterwards.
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

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=("$scratch"/package/vurn_*.deb)
[[ -f ${deb[0]} ]] || fail "cpack made no vurn_*.deb"
echo "built ${deb[0]##*/}"

depends=$(dpkg-deb -f "${deb[0]}" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 fonts-liberation2; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done

root=$scratch/root
dpkg -x "${deb[0]}" "$root"
for file in usr/bin/vurn usr/lib/x86_64-linux-gnu/vurn/vurn-window.so \
            usr/share/applications/vurn.desktop usr/share/icons/hicolor/scalable/apps/vurn.svg; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
desktop-file-validate "$root/usr/share/applications/vurn.desktop" ||
    fail "the desktop entry does not validate"

"$simulator" "$scratch/rotator" >"$scratch/simulator.log" &
simulator_pid=$!
for _ in $(seq 100); do
    [[ -e $scratch/rotator ]] && break
    sleep 0.1
done
[[ -e $scratch/rotator ]] || fail "the simulator made no device"

# Runs one installed copy: --calc answers, and the window comes up on the
# simulator's port (found its module) and stays up until stopped.
check_program() {
    local vurn=$1 out status=0
    out=$("$vurn" --calc EM13NA JO01AA) || fail "$vurn --calc failed"
    [[ $out == "azimuth 42 distance 4749" ]] || fail "$vurn --calc printed '$out'"
    QT_QPA_PLATFORM=offscreen timeout 3 "$vurn" --port "$scratch/rotator" || status=$?
    [[ $status == 124 ]] || fail "$vurn did not keep its window up (exit status $status)"
    echo "$vurn answers --calc and starts its window"
}

check_program "$root/usr/bin/vurn"

if [[ ${CI:-} == true && $(id -u) == 0 ]]; then
    if dpkg-query -W -f='${Status}' vurn 2>/dev/null | grep -q 'install ok installed'; then
        fail "a vurn package is installed already; not replacing it"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${deb[0]}" >/dev/null
    status=0
    (check_program /usr/bin/vurn) || status=$?
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vurn >/dev/null
    [[ $status == 0 ]] || exit "$status"
fi
echo PASS
