#!/usr/bin/env bash
# Sets up, builds and runs every test. ./test.sh --sanitize uses a separate ASan+UBSan tree.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./test.sh [--sanitize] [CTEST OPTION...]
Sets up as ./setup.sh does (installs the missing Debian packages, configures and builds every
target in build/), fails when a compile printed a warning, then runs every test through
ctest, and fails when no test ran. The other options are ctest's own that choose and show
the tests, e.g. -LE fuzz, -R NAME, -j 4, -V or --repeat until-fail:3; any other word is
refused before anything is done.
  --sanitize  the same in build-sanitize/, a Debug tree under AddressSanitizer and UBSan
  --help      print this and do nothing else
The tests that read the shared fixtures (../shared beside the checkout, or QN_SHARED_DIR)
are skipped without them, saying why; with QN_REQUIRE_SHARED=1, as CI runs, they fail."

refuse() {
  printf 'test.sh: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}

# ctest runs whatever it is given and ignores a word it does not know, so a misspelt option
# would run the whole suite and pass: every word is checked against ctest's options first.
sanitize=""
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) echo "$usage"; exit 0 ;;
    --sanitize) sanitize=--sanitize ;;
    # Options that take the next word as their value.
    -R | --tests-regex | -E | --exclude-regex | -L | --label-regex | -LE | --label-exclude | \
    -FA | --fixture-exclude-any | -FS | --fixture-exclude-setup | -FC | --fixture-exclude-cleanup | \
    -I | --tests-information | -j | --parallel | -C | --build-config | --repeat | --repeat-until-fail | \
    --timeout | --stop-time | --test-load | --max-width | -O | --output-log | --output-junit | \
    --resource-spec-file | --test-output-size-passed | --test-output-size-failed | --test-output-truncation)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      ctest_args+=("$1" "$2")
      shift ;;
    # Options that stand alone, or carry their value in the same word.
    -V | --verbose | -VV | --extra-verbose | --debug | --output-on-failure | --stop-on-failure | \
    -Q | --quiet | -N | --show-only | --show-only=human | --show-only=json-v1 | -U | --union | \
    --rerun-failed | --schedule-random | --progress | -F | --no-label-summary | --no-subproject-summary | \
    --print-labels | --no-tests=error | --no-tests=ignore | --no-compress-output)
      ctest_args+=("$1") ;;
    -j[1-9]*)
      [[ "$1" =~ ^-j[1-9][0-9]*$ ]] || refuse "unknown option \"$1\""
      ctest_args+=("$1") ;;
    *) refuse "unknown option \"$1\"" ;;
  esac
  shift
done

source ./setup.sh
dir=build
if [ -n "$sanitize" ]; then
  dir=build-sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
  qn_setup --sanitize
else
  qn_setup
fi
# A tree that has no tests, or options that choose none, fail rather than pass on nothing.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" ${ctest_args[@]+"${ctest_args[@]}"}
