#!/usr/bin/env bash
# The set-up scripts on a real tree: run.sh, test.sh and setup.sh as they are, with the real
# cmake, ninja and compiler, on a small project laid out as this one is (a library whose
# objects sit six folders deep in the build tree, the game, test programs, a benchmark, the
# compile launcher that keeps warnings), checked out where its path has a blank and a quote
# and called by that path from outside the tree. Only the package queries are stood in for:
# every package counts as installed, and apt-get must not run. In order:
#   - ./run.sh on a fresh checkout makes a play tree: the game alone, no test or benchmark,
#     also with a TMPDIR whose path holds a quote (CMake's check of the compiler cannot read
#     it there, and the project's libraries, zlib, would not be found);
#   - a tree whose configure failed that way works with ./run.sh once TMPDIR is right;
#   - ./test.sh over that tree gives it the tests, builds them and runs them, and fails when
#     its options choose no test;
#   - a warning in a compile six folders deep fails ./test.sh before any test runs, while
#     ./run.sh goes on past it; compiled clean again, ./test.sh passes;
#   - ./run.sh in the tree the tests set up builds the game alone and the tree keeps its tests;
#   - ./test.sh --sanitize runs a test that leaks a block the tree's suppressions
#     (cmake/lsan.supp, named to the leak check by the path with the blank and the quote)
#     leave out, configuring its tree under a TMPDIR whose path holds a double quote;
#   - --timeout-scale N multiplies the time-out of each cost class (cmake/qn.cmake) in either
#     tree, and a run without it has the time-outs unscaled again;
#   - at a terminal (cmake/terminal.py): `nohup ./test.sh >LOG 2>&1 &` goes on to pass when
#     the terminal closes while a test runs; Ctrl-C at a run in the foreground, with nohup
#     and without, stops the test that runs and the run, which gives no result;
#   - a termination, an interrupt or a quit sent to `nohup ./test.sh` alone (as `kill`,
#     `timeout` or a CI's cancel sends it) while a test runs stops the test and the run it
#     started again in a session of its own, which gives no result.
# Usage: setup_tree_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo="$work/the repo's"
fail() { echo "setup_tree_test: $*" >&2; exit 1; }

mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "install ok installed"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get ran: $*" >&2
exit 1
EOF
chmod +x "$work/bin/"*
# The compiler cache would keep these compiles outside the test's directory.
export PATH="$work/bin:$PATH" CCACHE_DISABLE=1

mkdir -p "$repo/cmake" "$repo/qn-core/src/routines" "$repo/qn-core/tests" "$repo/qn-native" "$repo/bench" "$work/elsewhere"
cp "$source_dir/setup.sh" "$source_dir/test.sh" "$source_dir/run.sh" "$repo/"
cp "$source_dir/cmake/keep_warnings.sh" "$source_dir/cmake/qn.cmake" "$repo/cmake/"
cat >"$repo/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(small LANGUAGES CXX)
option(QN_BUILD_TESTS "Build the tests" ON)
option(QN_BUILD_BENCH "Build the benchmarks" ON)
option(QN_SANITIZE "Build with AddressSanitizer" OFF)
add_compile_options(-Wall -Wextra)
if(QN_SANITIZE)
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/keep_warnings.sh ${CMAKE_CXX_COMPILER_LAUNCHER})
# A library of the system's, found as the project finds its own.
find_package(ZLIB REQUIRED)
include(cmake/qn.cmake)
if(QN_BUILD_TESTS)
  enable_testing()
  set(QN_TEST_TIMEOUT_SCALE 1 CACHE STRING "Multiplies every test's time-out")
  qn_test_cost_class(build 4 6 qn_core.Build)
  qn_test_cost_class(slow 3 7 "qn_core.Sl*")
  qn_test_cost_class(quick 2 5)
endif()
add_subdirectory(qn-core)
add_subdirectory(qn-native)
if(QN_BUILD_BENCH)
  add_subdirectory(bench)
endif()
EOF
cat >"$repo/qn-core/CMakeLists.txt" <<'EOF'
add_library(qn_core STATIC src/routines/title.cpp)
target_include_directories(qn_core PUBLIC src)
if(QN_BUILD_TESTS)
  add_executable(qn_core_tests tests/title_test.cpp)
  target_link_libraries(qn_core_tests PRIVATE qn_core)
  foreach(_test Title Slow Build)
    qn_add_test(NAME qn_core.${_test} COMMAND qn_core_tests)
  endforeach()
  add_executable(qn_core_wait_tests tests/wait_test.cpp)
  add_test(NAME qn_core.Wait COMMAND qn_core_wait_tests)
endif()
EOF
cat >"$repo/qn-native/CMakeLists.txt" <<'EOF'
add_executable(qn-native main.cpp)
target_link_libraries(qn-native PRIVATE qn_core)
EOF
cat >"$repo/bench/CMakeLists.txt" <<'EOF'
add_executable(qn_bench bench.cpp)
target_link_libraries(qn_bench PRIVATE qn_core)
EOF
title() { printf 'int title_rows() {%s return 3; }\n' "$1" >"$repo/qn-core/src/routines/title.cpp"; }
title ""
printf 'int title_rows();\nint main() { return title_rows() == 3 ? 0 : 1; }\n' >"$repo/qn-core/tests/title_test.cpp"
# A test that leaks a block, which the tree's suppressions leave out, and, with QN_WAIT_DIR
# set, says that it runs (WAIT_DIR/started, holding its process id) and waits for WAIT_DIR/go,
# at most two minutes (then it leaves WAIT_DIR/gave-up and fails).
cat >"$repo/qn-core/tests/wait_test.cpp" <<'EOF'
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
__attribute__((noinline)) void leak_on_purpose() { static_cast<void>(new int[4]{}); }
int main() {
  leak_on_purpose();
  const char* dir = std::getenv("QN_WAIT_DIR");
  if (!dir) return 0;
  const std::filesystem::path wait(dir);
  std::ofstream(wait / "started.tmp") << getpid() << "\n";
  std::filesystem::rename(wait / "started.tmp", wait / "started");
  for (int i = 0; i < 1200; ++i) {
    if (std::filesystem::exists(wait / "go")) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::ofstream(wait / "gave-up");
  return 1;
}
EOF
printf 'leak:leak_on_purpose\n' >"$repo/cmake/lsan.supp"
printf '#include <cstdio>\nint title_rows();\nint main(int argc, char**) { std::printf("game %%d %%d\\n", title_rows(), argc); }\n' \
  >"$repo/qn-native/main.cpp"
printf 'int title_rows();\nint main() { return title_rows() - 3; }\n' >"$repo/bench/bench.cpp"

say() { printf '%s\n--- it said:\n%s\n' "$1" "$out"; }
# The scripts are called as from another directory, by their path with its blank.
run_sh() { (cd "$work/elsewhere" && "$repo/run.sh" "$@"); }
test_sh() { (cd "$work/elsewhere" && "$repo/test.sh" "$@"); }
targets() { ninja -C "$repo/build" -t targets all | sed 's/:.*//'; }
# Whether building TARGET in the tree has work left.
stale() { ! ninja -C "$repo/build" -n "$1" | grep -q '^ninja: no work to do'; }
cache() { grep "^$1:" "$repo/build/CMakeCache.txt" | sed 's/.*=//'; }

# Temporary directories whose paths hold a quote, which the compiler names files in on the
# link line CMake reads as shell words.
single_quoted_tmp="$work/temp's"
double_quoted_tmp="$work/a \"temp"
mkdir "$single_quoted_tmp" "$double_quoted_tmp"

# A play tree: the game alone, started with the options given, configured under a TMPDIR
# whose path holds a quote.
out=$(TMPDIR="$single_quoted_tmp" run_sh --fullscreen 2>&1) ||
  fail "$(say "run.sh failed on a fresh checkout under TMPDIR=$single_quoted_tmp")"
[[ "$out" == *"game 3 2"* ]] || fail "$(say "run.sh did not start the game it built with its option")"
# A tree whose configure failed under such a TMPDIR, as it did before the scripts left it out,
# keeps nothing of it once TMPDIR is right.
rm -rf "$repo/build"
(cd "$repo" && TMPDIR="$single_quoted_tmp" cmake -S . -B build -G Ninja -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF) \
  >/dev/null 2>&1
out=$(run_sh --fullscreen 2>&1) || fail "$(say "run.sh failed in a tree whose configure failed under a quote in TMPDIR")"
[[ "$out" == *"game 3 2"* ]] || fail "$(say "run.sh did not start the game it built there")"
[ "$(cache QN_BUILD_TESTS)" = OFF ] && [ "$(cache QN_BUILD_BENCH)" = OFF ] ||
  fail "$(say "run.sh made a tree with tests or benchmarks")"
! targets | grep -qE '(^|/)(qn_core_tests|qn_bench)$' || fail "$(say "the play tree has a test or benchmark target")"

# test.sh over the play tree gives it its tests and benchmarks, and runs the tests.
out=$(test_sh 2>&1) || fail "$(say "test.sh after run.sh failed")"
[[ "$out" == *"100% tests passed, 0 tests failed out of 4"* ]] || fail "$(say "test.sh after run.sh ran no test")"
[ "$(cache QN_BUILD_TESTS)" = ON ] && [ "$(cache QN_BUILD_BENCH)" = ON ] ||
  fail "$(say "test.sh left the play tree without tests or benchmarks")"
stale all && fail "$(say "test.sh left targets unbuilt")"
# Options of ctest's that choose no test fail the run rather than pass it on nothing.
out=$(test_sh -R '^no such test$' 2>&1) && fail "$(say "test.sh passed when no test ran")"
[[ "$out" == *"No tests were found"* ]] || fail "$(say "test.sh failed without saying that no test ran")"

# A compile that warns, its object six folders deep as every library's are.
title " int unused = 0;"
out=$(test_sh 2>&1) && fail "$(say "test.sh passed with a compile that warned")"
deep=$(cd "$repo/build" && find . -mindepth 6 -name '*.warnings')
[ "$deep" = "./qn-core/CMakeFiles/qn_core.dir/src/routines/title.cpp.o.warnings" ] ||
  fail "$(say "the warning was not kept six folders deep, beside its object (kept: ${deep:-none})")"
[[ "$out" == *"title.cpp:1:"*"unused variable"* && "$out" == *"1 compile(s) in build printed warnings"* ]] ||
  fail "$(say "test.sh did not show the kept warning")"
[[ "$out" != *"tests passed"* ]] || fail "$(say "test.sh ran the tests past a warning")"
out=$(run_sh 2>&1) || fail "$(say "run.sh stopped at a warning")"
title ""
out=$(test_sh 2>&1) || fail "$(say "test.sh failed once the compile was clean again")"

# The game again in the tree the tests set up: a change to the library and to a test rebuilds
# the game alone, and the tree keeps its tests.
title " "
printf 'int title_rows();\nint main() { return title_rows() == 3 ? 0 : 2; }\n' >"$repo/qn-core/tests/title_test.cpp"
out=$(run_sh 2>&1) || fail "$(say "run.sh failed in the tree the tests set up")"
stale qn-native && fail "$(say "run.sh left the game unbuilt")"
stale qn_core_tests || fail "$(say "run.sh built a test program")"
[ "$(cache QN_BUILD_TESTS)" = ON ] && targets | grep -q 'qn_core_tests$' ||
  fail "$(say "run.sh took the tests from the tree the tests set up")"
out=$(test_sh 2>&1) || fail "$(say "test.sh failed after run.sh in its own tree")"
[[ "$out" == *"100% tests passed, 0 tests failed out of 4"* ]] || fail "$(say "test.sh then ran no test")"

# The sanitized tree: the leak check reads the suppressions, by a path with a blank. The tree
# is configured under a TMPDIR whose path holds the other kind of quote.
out=$(TMPDIR="$double_quoted_tmp" test_sh --sanitize 2>&1) ||
  fail "$(say "test.sh --sanitize failed under TMPDIR=$double_quoted_tmp")"
[[ "$out" == *"100% tests passed, 0 tests failed out of 4"* ]] || fail "$(say "test.sh --sanitize ran no test")"

# The one setting that scales the time-outs reaches those of every cost class, in either tree.
# A test of each class: build takes 4 s alone in Release and 6 s sanitized, slow 3 s and 7 s,
# quick 2 s and 5 s, and a time-out is 30 times that.
timeouts() {
  ctest --test-dir "$repo/$1" --show-only=json-v1 |
    python3 -c 'import json, sys; print(*["%s=%g" % (t["name"], p["value"]) for t in json.load(sys.stdin)["tests"]
                                          for p in t["properties"] if p["name"] == "TIMEOUT"])'
}
for run in "build 3 360 270 180" "build 1 120 90 60" "build-sanitize 2 360 420 300" "build-sanitize 1 180 210 150"; do
  read -r tree scale build slow quick <<<"$run"
  options="--timeout-scale $scale"
  [ "$tree" = build ] || options="--sanitize $options"
  [ "$scale" != 1 ] || options=${options% --timeout-scale 1}
  out=$(test_sh $options -R Title 2>&1) || fail "$(say "test.sh $options failed")"
  expected="qn_core.Title=$quick qn_core.Slow=$slow qn_core.Build=$build"
  [ "$(timeouts "$tree")" = "$expected" ] ||
    fail "$(say "after test.sh $options the time-outs in $tree were $(timeouts "$tree"), not $expected")"
done

# At a terminal, the test qn_core.Wait waiting in each run until told to go on.
wait_dir="$work/wait"
at_terminal() {
  rm -rf "$wait_dir" && mkdir "$wait_dir"
  out=$(cd "$work/elsewhere" && QN_WAIT_DIR="$wait_dir" python3 "$source_dir/cmake/terminal.py" "$@" 2>&1)
}
quoted_test_sh=$(printf '%q' "$repo/test.sh")
log="$work/test log"
quoted_log=$(printf '%q' "$log")
# nohup's run, its terminal closed while a test runs: the test is told to go on only once the
# shell has ended, and the run passes.
at_terminal type "nohup $quoted_test_sh >$quoted_log 2>&1 &" wait-file "$wait_dir/started" close \
  touch "$wait_dir/go" || fail "$(say "nohup's run did not end once its terminal closed")"
out+=$'\n--- its log:\n'$(cat "$log")
[[ "$out" == *"100% tests passed, 0 tests failed out of 4"* ]] ||
  fail "$(say "nohup's run did not pass after its terminal closed while a test ran")"
# Ctrl-C at a run in the foreground, with nohup and without: the test is never told to go
# on, and neither it nor the run may go on to a result.
for run in "$quoted_test_sh" "nohup $quoted_test_sh >$quoted_log 2>&1"; do
  rm -f "$log"
  at_terminal type "$run" wait-file "$wait_dir/started" ctrl-c type 'echo "the run ended with $?"' \
    wait-text 'the run ended with [0-9]+' || fail "$(say "Ctrl-C at \`$run\` left something running")"
  [ -f "$log" ] && out+=$'\n--- its log:\n'$(cat "$log")
  [[ "$out" =~ "the run ended with "[1-9] && "$out" != *"tests failed out of"* && ! -e "$wait_dir/gave-up" ]] ||
    fail "$(say "Ctrl-C at \`$run\` did not stop the run and its test")"
done

# A termination, an interrupt or a quit sent by kill to nohup's test.sh alone, while a test
# runs: it is passed on to the run started again in a session of its own, and the test and the
# run stop without a result. The interrupts reach test.sh at their defaults, as from a shell at
# a terminal (a script's background command starts with them ignored), and no core is dumped.
ulimit -c 0
# session_of PID: the session the process leads or belongs to.
session_of() { local stat; stat=$(<"/proc/$1/stat") && read -r _ _ _ sid _ <<<"${stat##*) }" && echo "$sid"; }
# Ends whatever of the run's session is left, each process by its id.
end_session() {
  local p sid
  for p in /proc/[0-9]*; do
    sid=$(session_of "${p#/proc/}" 2>/dev/null) && [ "$sid" = "$1" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
}
# waiting SECONDS COMMAND...: true once COMMAND fails, false when it still holds after SECONDS.
waiting() {
  local end=$((SECONDS + $1))
  shift
  while "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
starting() { [ ! -e "$wait_dir/started" ] && kill -0 "$outer" 2>/dev/null; }
for sig in TERM INT QUIT; do
  rm -rf "$wait_dir" "$log" && mkdir "$wait_dir"
  (cd "$work/elsewhere" && QN_WAIT_DIR="$wait_dir" exec env --default-signal=INT,QUIT nohup "$repo/test.sh" >"$log" 2>&1) &
  outer=$!
  waiting 600 starting || fail "nohup's test.sh started no test: $(cat "$log")"
  [ -e "$wait_dir/started" ] || fail "nohup's test.sh ended before its test started: $(cat "$log")"
  test_pid=$(<"$wait_dir/started")
  run=$(session_of "$test_pid") || fail "the test that started is gone: $(cat "$log")"
  kill -s "$sig" "$outer"
  ended=yes
  waiting 60 kill -0 "$outer" 2>/dev/null || ended=""
  waiting 60 kill -0 "$test_pid" 2>/dev/null || ended=""
  if [ -z "$ended" ]; then
    end_session "$run"
    kill -KILL "$outer" 2>/dev/null
  fi
  status=0
  wait "$outer" || status=$?
  out="exit $status"$'\n--- its log:\n'$(cat "$log")
  [ -n "$ended" ] || fail "$(say "SIG$sig sent to nohup's test.sh left it or its test running")"
  [ "$status" -ne 0 ] && [[ "$out" != *"tests passed"* && "$out" != *"tests failed out of"* ]] &&
    [ ! -e "$wait_dir/gave-up" ] || fail "$(say "SIG$sig sent to nohup's test.sh did not stop its run")"
done
exit 0
