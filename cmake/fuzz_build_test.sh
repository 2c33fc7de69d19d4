#!/usr/bin/env bash
# The fuzz build as a user gets it from ./fuzz.sh: another compiler is stopped at configure
# time, the libraries carry coverage hooks, and an over-read planted in a library is found on
# the first inputs with a non-zero exit. Only the planted target and the one library under it
# are built (through the compiler cache, at most QN_MAX_JOBS compilers, default 2), so that a
# two-core machine busy with the rest of the suite gets through it in minutes; ./fuzz.sh
# builds the other targets when it runs them.
# Usage: fuzz_build_test.sh WORK_DIR
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$1
fail() {
  echo "fuzz build: $*" >&2
  exit 1
}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: nothing to check"
  exit 77
fi
mkdir -p "$work"

out=$(CC=gcc CXX=g++ cmake -S "$src" -B "$work/gcc" -G Ninja -DQN_FUZZ=ON -DQN_BUILD_TESTS=OFF \
  -DQN_BUILD_BENCH=OFF 2>&1) && fail "configuring with GCC and QN_FUZZ=ON succeeded"
grep -q "QN_FUZZ=ON needs clang" <<<"$out" || fail "GCC was refused without the message: $out"

out=$(QN_FUZZ_DIR="$work/clang" "$src/fuzz.sh" --max-jobs 0 2>&1)
[ $? -eq 2 ] && grep -q "job cap must be a whole number of at least 1" <<<"$out" ||
  fail "a job cap of 0 was not refused: $out"

out=$(QN_FUZZ_DIR="$work/clang" "$src/fuzz.sh" --max-jobs "${QN_MAX_JOBS:-2}" 30 planted_overread 2>&1) &&
  fail "fuzz.sh exited 0 on the planted over-read: $out"
echo "$out"
grep -qE '^planted_overread: .*FINDING: AddressSanitizer: heap-buffer-overflow .*planted_overread.cpp' <<<"$out" ||
  fail "the planted over-read was not reported as such"
execs=$(sed -nE 's/^planted_overread: ([0-9]+) executions.*/\1/p' <<<"$out")
[ -n "$execs" ] && [ "$execs" -le 10 ] || fail "the planted over-read took ${execs:-?} inputs to find"
saved=$(sed -nE 's/.*\(input: ([^;]*);.*/\1/p' <<<"$out")
[ -f "$saved" ] || fail "the finding's input was not saved"

hooks=$(nm -A "$work/clang/qn-util/libqn_util.a" 2>/dev/null |
  grep -E 'json[^:]*\.o: +U __sanitizer_cov_(trace_pc_guard|8bit_counters_init)$')
[ -n "$hooks" ] || fail "libqn_util.a's JSON reader has no sanitizer-coverage hooks"
echo "$hooks"

echo "fuzz build: ok"
