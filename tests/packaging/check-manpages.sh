#!/usr/bin/env bash
# The manual pages keep up with the programs: every long option that
# vurn --help lists is in vurn(1), every option that vurn-rotsim --help lists
# is in vurn-rotsim(1), and man and groff render both without a warning.
#   check-manpages.sh VURN SIMULATOR MAN_DIR
set -euo pipefail
vurn=$1
simulator=$2
man_dir=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The options a --help text names: a word starting with - or -- after a
# space, a bracket or the start of a line. With "long", only -- ones.
options_in_help() {
    local help=$1 which=$2 pattern='-{1,2}[A-Za-z][A-Za-z0-9-]*'
    [[ $which == long ]] && pattern='--[A-Za-z][A-Za-z0-9-]*'
    grep -oE -- "(^|[[:space:][])$pattern" <<<"$help" | sed -E 's/^[[:space:][]//' | sort -u
}

# The page's text as written, with roff's escaped minus and font changes
# taken out, so that \-\-read\-heading reads --read-heading.
page_text() {
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"
}

# Checks one program's options against its page.
check_page() {
    local program=$1 which=$2 page=$3 help options text missing=()
    [[ -f $page ]] || fail "no manual page $page"
    help=$(QT_QPA_PLATFORM=offscreen "$program" --help) || fail "$program --help failed"
    options=$(options_in_help "$help" "$which")
    # The help text is read at all: it names its own option.
    grep -qx -- '--help' <<<"$options" || fail "found no options in $program --help: $options"
    text=$(page_text "$page")
    while read -r option; do
        grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" <<<"$text" || missing+=("$option")
    done <<<"$options"
    [[ ${#missing[@]} == 0 ]] || fail "${page##*/} lacks ${missing[*]}, which ${program##*/} --help lists"
    echo "${page##*/} names all $(wc -l <<<"$options") options of ${program##*/} --help"
}

# Renders one page as man and groff would, warnings on.
check_rendering() {
    local page=$1 warnings
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about ${page##*/}: $warnings"
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff warns about ${page##*/}: $warnings"
    echo "${page##*/} renders without warnings"
}

# Reads as one page: each settings section listed once, and text after an
# indented example (.RE) in a paragraph of its own rather than run on.
check_layout() {
    local page=$1 section twice runOn
    for section in $(grep -oE '^\.B \[[a-z0-9]+\]' "$page" | sort | uniq -d | cut -d' ' -f2); do
        twice+=" $section"
    done
    [[ -z ${twice:-} ]] || fail "${page##*/} lists${twice} more than once"
    runOn=$(awk 'previous == ".RE" && $0 !~ /^\./ { print NR": "$0 } { previous = $0 }' "$page")
    [[ -z $runOn ]] || fail "${page##*/} runs text on after an example: $runOn"
    echo "${page##*/} lists each section once and sets its examples apart"
}

check_page "$vurn" long "$man_dir/vurn.1"
check_layout "$man_dir/vurn.1"
check_layout "$man_dir/vurn-rotsim.1"
check_page "$simulator" all "$man_dir/vurn-rotsim.1"
check_rendering "$man_dir/vurn.1"
check_rendering "$man_dir/vurn-rotsim.1"
echo PASS
