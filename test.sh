#!/usr/bin/env bash
# Sets up, builds and runs every test. ./test.sh --sanitize uses a separate ASan+UBSan tree.
set -euo pipefail
cd "$(dirname "$0")"
source ./setup.sh
dir=build
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
  qn_setup --sanitize
  shift
else
  qn_setup
fi
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
