#!/usr/bin/env bash
# Installs the core's development files into a scratch prefix, builds the
# consumer program against them with a separate CMake project, and checks
# what it prints. The consumer is built with the compiler and flags the
# libraries were built with, given as CMake arguments after the two dirs, so
# that it links against a sanitizer build too.
#   check.sh BUILD_DIR CONSUMER_SOURCE_DIR [CMAKE_ARGS...]
set -euo pipefail
build=$1
source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --component Development --prefix "$scratch/prefix" >/dev/null
cmake -S "$source" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" "$@" >/dev/null
cmake --build "$scratch/build" >/dev/null
output=$("$scratch/build/consumer")
if [[ "$output" != " 4749M042" ]]; then
    echo "consumer printed '$output', expected ' 4749M042'" >&2
    exit 1
fi
echo "consumer built against the installed libraries and printed '$output'"
