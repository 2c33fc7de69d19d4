#!/usr/bin/env bash
# The fuzz build as a user gets it from ./fuzz.sh: another compiler is stopped at configure
# time, the libraries carry coverage hooks, an over-read planted in a library is found on the
# first inputs with a non-zero exit, and the whole clang tree builds and every target goes
# through its seed inputs without a finding (code that only GCC compiles would otherwise leave
# ./fuzz.sh broken unnoticed). Everything is built through the compiler cache with at most
# QN_MAX_JOBS compilers (default 2), into a tree kept between runs, so only a first run pays
# for the whole build. No step has a bound of its own but the minute each seed input may take,
# which only a hung target reaches.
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

max_jobs=${QN_MAX_JOBS:-2}
out=$(QN_FUZZ_DIR="$work/clang" "$src/fuzz.sh" --max-jobs "$max_jobs" 30 planted_overread 2>&1) &&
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

out=$(cmake --build "$work/clang" -j "$max_jobs" 2>&1) ||
  fail "the fuzz tree does not build with clang: $(tail -30 <<<"$out")"
empty=$work/empty-corpus
findings=$work/seed-findings
mkdir -p "$findings"
ran=0
while IFS='|' read -r name kind _ exe seeds; do
  [ "$kind" = default ] || continue
  rm -rf "$empty" && mkdir -p "$empty"
  dirs=("$empty")
  IFS=, read -ra listed <<<"$seeds"
  for d in "${listed[@]}"; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -gt 1 ] || echo "note: $name has no seed inputs; it starts from nothing"
  # -runs=0: the seed inputs only, no mutation.
  out=$(UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS= "$exe" -runs=0 -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "${dirs[@]}" 2>&1) || fail "$name fails on its seeds: $(tail -30 <<<"$out")"
  grep -q "INITED" <<<"$out" || fail "$name did not go through its seeds: $(tail -30 <<<"$out")"
  ran=$((ran + 1))
done <"$work/clang/fuzz-targets.txt"
[ "$ran" -gt 0 ] || fail "the fuzz tree lists no target to run"
echo "fuzz build: $ran targets built and ran their seeds"

echo "fuzz build: ok"
