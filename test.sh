#!/usr/bin/env bash
# Sets up, builds and runs every test. ./test.sh --sanitize uses a separate ASan+UBSan tree.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./test.sh [--sanitize] [CTEST OPTION...]
Sets up as ./setup.sh does (installs the missing Debian packages, configures and builds every
target in build/), fails when a compile printed a warning, then runs every test through
ctest. Options after --sanitize go to ctest, e.g. -LE fuzz or -R NAME.
  --sanitize  the same in build-sanitize/, a Debug tree under AddressSanitizer and UBSan
  --help      print this and do nothing else
The tests that read the shared fixtures (../shared beside the checkout, or QN_SHARED_DIR)
are skipped without them, saying why; with QN_REQUIRE_SHARED=1, as CI runs, they fail."
for arg in "$@"; do
  case "$arg" in --help | -h) echo "$usage"; exit 0 ;; esac
done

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
