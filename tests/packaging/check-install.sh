#!/usr/bin/env bash
# cmake --install puts the built program in place under another prefix: the
# program, its modules, the simulator, the manual pages, the desktop entry,
# the icon, the AppStream metadata, the systemd unit, the copyright and the
# changelog. The installed program then draws a map and lists the rotators
# without a display, loading its modules from the installed library folder,
# never from the build tree.
#   check-install.sh BUILD_DIR MODULE_DIR
# MODULE_DIR is where the modules go, relative to the prefix
# (lib/x86_64-linux-gnu/vurn on a 64-bit PC).
set -euo pipefail
build=$(realpath -- "$1")
module_dir=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$(realpath -- "$scratch")/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"

modules=(vurn-window.so vurn-network.so vurn-station.so vurn-map.so vurn-mapcommand.so)
for file in bin/vurn bin/vurn-rotsim "${modules[@]/#/$module_dir/}" \
            share/man/man1/vurn.1.gz share/man/man1/vurn-rotsim.1.gz \
            share/applications/vurn.desktop share/icons/hicolor/scalable/apps/vurn.svg \
            lib/systemd/user/vurn.service share/doc/vurn/copyright share/doc/vurn/changelog.gz; do
    [[ -f $prefix/$file ]] || fail "cmake --install put no $file in place"
done
for program in bin/vurn bin/vurn-rotsim; do
    [[ -x $prefix/$program ]] || fail "the installed $program cannot be run"
done
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
[[ -f ${metainfo[0]} ]] || fail "cmake --install put no AppStream metadata in place"

# Runs the installed program with the given arguments, recording which
# modules the dynamic loader mapped; fails when it fails, or when a module
# came from anywhere but the installed module folder.
#   run_installed MODULE ARGUMENT...
run_installed() {
    local module=$1 status=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
        LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/loader" \
        "$prefix/bin/vurn" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
    [[ $status == 0 ]] || fail "the installed vurn $* failed ($status): $(cat "$scratch/err")"
    # The loader's lines for each object it maps: "file=PATH [0];  generating link map".
    cat "$scratch"/loader.* >"$scratch/loaded"
    rm -f "$scratch"/loader.*
    local mapped
    mapped=$(sed -n 's/^.*file=\(.*vurn-[a-z]*\.so\) \[0\];  generating link map$/\1/p' "$scratch/loaded" |
        xargs -r realpath -m --)
    grep -qxF "$prefix/$module_dir/$module" <<<"$mapped" ||
        fail "the installed vurn $* did not load $module from $prefix/$module_dir: '$mapped'"
    while read -r path; do
        [[ $path == "$prefix/$module_dir/"* ]] ||
            fail "the installed vurn $* loaded $path, outside its installed module folder"
    done <<<"$mapped"
}

run_installed vurn-mapcommand.so --map EM13NA JO01AA --output "$scratch/map.png" --size 200
[[ $(head -c 8 "$scratch/map.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "the installed vurn --map wrote no PNG"
echo "the installed vurn draws a map with its installed map module"

run_installed vurn-station.so --list-rotators
grep -q $'^builtin\t' "$scratch/out" || fail "the installed vurn --list-rotators printed: $(head -n3 "$scratch/out")"
echo "the installed vurn lists the rotators with its installed station module"

"$prefix/bin/vurn-rotsim" --help >"$scratch/out" || fail "the installed vurn-rotsim --help failed"
grep -q '^Usage: vurn-rotsim' "$scratch/out" || fail "the installed vurn-rotsim --help printed: $(head -n1 "$scratch/out")"
echo "the installed vurn-rotsim runs"
