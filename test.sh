#!/usr/bin/env bash
# Sets up, builds and runs every test. ./test.sh --sanitize uses a separate ASan+UBSan tree.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./test.sh [--sanitize] [--timeout-scale N] [CTEST OPTION...]
Sets up as ./setup.sh does (installs the missing Debian packages, configures and builds every
target in build/), fails when a compile printed a warning, then runs every test through
ctest, and fails when no test ran. The other options are ctest's own that choose and show
the tests, e.g. -LE fuzz, -R NAME, -j 4, -V or --repeat until-fail:3; any other word is
refused before anything is done.
  --sanitize          the same in build-sanitize/, a Debug tree under AddressSanitizer and UBSan
  --timeout-scale N   every test's time-out times N (a whole number, 1 when not given), for a
                      machine busier than five times its cores; ctest's own --timeout is
                      refused, since it changes no time-out of a test that has one, as every
                      test here has
  --help              print this and do nothing else
The tests that read the shared fixtures (../shared beside the checkout, or QN_SHARED_DIR)
are skipped without them, saying why; with QN_REQUIRE_SHARED=1, as CI runs, they fail.
Under nohup the run goes on in a session of its own, which a closing terminal does not
reach; Ctrl-C or a termination of test.sh still stops it."

refuse() {
  printf 'test.sh: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}

# ctest runs whatever it is given and ignores a word it does not know, so a misspelt option
# would run the whole suite and pass: every word is checked against ctest's options first.
given=("$@")
sanitize=""
scale=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) echo "$usage"; exit 0 ;;
    --sanitize) sanitize=--sanitize ;;
    --timeout-scale)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      [[ "$2" =~ ^[1-9][0-9]{0,3}$ ]] || refuse "--timeout-scale takes a whole number from 1 to 9999, not \"$2\""
      scale=$2
      shift ;;
    # ctest's --timeout only sets the time-out of a test that has none, and every test here
    # has its own: it would change nothing and seem to.
    --timeout)
      refuse "--timeout is ctest's, and changes no time-out here: every test has its own; --timeout-scale N multiplies them all by N" ;;
    # Options that take the next word as their value.
    -R | --tests-regex | -E | --exclude-regex | -L | --label-regex | -LE | --label-exclude | \
    -FA | --fixture-exclude-any | -FS | --fixture-exclude-setup | -FC | --fixture-exclude-cleanup | \
    -I | --tests-information | -j | --parallel | -C | --build-config | --repeat | --repeat-until-fail | \
    --stop-time | --test-load | --max-width | -O | --output-log | --output-junit | \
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

# sanitizer_quote PATH: PATH as a value of a sanitizer's options, which are split at blanks,
# colons and commas unless the value stands in quotes (of a kind the path does not hold).
sanitizer_quote() {
  if [[ "$1" != *\'* ]]; then
    printf "'%s'" "$1"
  elif [[ "$1" != *\"* ]]; then
    printf '"%s"' "$1"
  else
    echo "test.sh: the sanitizers cannot be given a path that holds both kinds of quote: $1" >&2
    exit 2
  fi
}

# Under nohup (a hang-up ignored as test.sh starts) the hang-up must reach nothing the run
# starts, yet ninja catches it to stop the build, ctest starts every test with the signals at
# their defaults, and a shell whose terminal closes sends a hang-up to every process of its
# jobs. test.sh then runs again as the leader of a session of its own, which neither the
# terminal nor the shell reaches, and passes on to it what would stop a run in the
# foreground (Ctrl-C, Ctrl-\) and a termination sent to test.sh. A background command of a
# script starts with interrupts ignored: they are set back to their defaults. setsid makes
# the command itself the leader (a new child leads no process group, so it need not fork).
if [ -n "$(trap -p HUP)" ]; then
  stat=$(</proc/$$/stat)
  read -r _ _ _ session _ <<<"${stat##*) }"
  if [ "$session" != $$ ]; then
    setsid env --default-signal=INT,QUIT "$PWD/${0##*/}" ${given[@]+"${given[@]}"} &
    run=$!
    for sig in INT QUIT TERM; do
      trap "kill -s $sig -- -$run 2>/dev/null" "$sig"
    done
    # wait returns early when a signal is passed on; the run has ended once it is reaped.
    while :; do
      status=0
      wait "$run" || status=$?
      kill -0 "$run" 2>/dev/null || exit "$status"
    done
  fi
fi

source ./setup.sh
dir=build
if [ -n "$sanitize" ]; then
  dir=build-sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  suppressions=$(sanitizer_quote "$PWD/cmake/lsan.supp")
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  qn_setup --sanitize -DQN_TEST_TIMEOUT_SCALE="$scale"
else
  qn_setup -DQN_TEST_TIMEOUT_SCALE="$scale"
fi
# A tree that has no tests, or options that choose none, fail rather than pass on nothing.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" ${ctest_args[@]+"${ctest_args[@]}"}
