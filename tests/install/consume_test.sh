#!/usr/bin/env bash
# Builds and runs the consumer program outside the project, in one of the two
# ways a user takes the module:
#   consume_test.sh install BUILD_DIR SOURCE_DIR   install the build into a fresh
#                                                  prefix, find_package it
#   consume_test.sh subdir SOURCE_DIR              add_subdirectory the source
#                                                  tree, with GoogleTest hidden
# Extra arguments after those go to the consumer's configure step.
set -euo pipefail
mode=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
  install)
    build_dir=$1 source_dir=$2
    shift 2
    cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
    configure=(-DCMAKE_PREFIX_PATH="$work/prefix")
    ;;
  subdir)
    source_dir=$1
    shift
    # Proves that embedding the module asks for no test framework.
    configure=(-DVELKOR_SOURCE_DIR="$source_dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
    ;;
  *)
    echo "usage: $0 install BUILD_DIR SOURCE_DIR | subdir SOURCE_DIR" >&2
    exit 2
    ;;
esac
# Once as the consumer comes, once asking for C++14: the targets require
# C++17 of whoever links them, so the second gets C++17 too.
for standard in "" 14; do
  dir=$work/consumer$standard
  cmake -S "$source_dir/tests/install/consumer" -B "$dir" "${configure[@]}" \
    ${standard:+-DCMAKE_CXX_STANDARD=$standard -DCMAKE_CXX_STANDARD_REQUIRED=ON} "$@" >/dev/null
  cmake --build "$dir" --parallel 4 >/dev/null
  "$dir/consumer"
done
