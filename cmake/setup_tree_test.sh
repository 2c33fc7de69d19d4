#!/usr/bin/env bash
# The set-up scripts on a real tree: run.sh, test.sh and setup.sh as they are, with the real
# cmake, ninja and compiler, on a small project laid out as this one is (a library whose
# objects sit six folders deep in the build tree, the game, test programs, a benchmark, the
# compile launcher that keeps warnings), checked out where its path has a blank and called by
# that path from outside the tree. Only the package queries are stood in for: every package
# counts as installed, and apt-get must not run. In order:
#   - ./run.sh on a fresh checkout makes a play tree: the game alone, no test or benchmark;
#   - ./test.sh over that tree gives it the tests, builds them and runs them, and fails when
#     its options choose no test;
#   - a warning in a compile six folders deep fails ./test.sh before any test runs, while
#     ./run.sh goes on past it; compiled clean again, ./test.sh passes;
#   - ./run.sh in the tree the tests set up builds the game alone and the tree keeps its tests;
#   - ./test.sh --sanitize runs a test that leaks a block the tree's suppressions
#     (cmake/lsan.supp, named to the leak check by the path with the blank) leave out;
#   - --timeout-scale N multiplies the time-out of a test's cost class (cmake/qn.cmake) in
#     either tree, and a run without it has the time-out unscaled again;
#   - at a terminal (cmake/terminal.py): `nohup ./test.sh >LOG 2>&1 &` goes on to pass when
#     the terminal closes while a test runs; Ctrl-C at a run in the foreground, with nohup
#     and without, stops the test that runs and the run, which gives no result.
# Usage: setup_tree_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo="$work/the repo"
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
include(cmake/qn.cmake)
if(QN_BUILD_TESTS)
  enable_testing()
  set(QN_TEST_TIMEOUT_SCALE 1 CACHE STRING "Multiplies every test's time-out")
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
  add_test(NAME qn_core.Title COMMAND qn_core_tests)
  qn_test_properties(_props qn_core.Title)
  set_tests_properties(qn_core.Title PROPERTIES ${_props})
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

# A play tree: the game alone, started with the options given.
out=$(run_sh --fullscreen 2>&1) || fail "$(say "run.sh failed on a fresh checkout")"
[[ "$out" == *"game 3 2"* ]] || fail "$(say "run.sh did not start the game it built with its option")"
[ "$(cache QN_BUILD_TESTS)" = OFF ] && [ "$(cache QN_BUILD_BENCH)" = OFF ] ||
  fail "$(say "run.sh made a tree with tests or benchmarks")"
! targets | grep -qE '(^|/)(qn_core_tests|qn_bench)$' || fail "$(say "the play tree has a test or benchmark target")"

# test.sh over the play tree gives it its tests and benchmarks, and runs the tests.
out=$(test_sh 2>&1) || fail "$(say "test.sh after run.sh failed")"
[[ "$out" == *"100% tests passed, 0 tests failed out of 2"* ]] || fail "$(say "test.sh after run.sh ran no test")"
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
[[ "$out" == *"100% tests passed, 0 tests failed out of 2"* ]] || fail "$(say "test.sh then ran no test")"

# The sanitized tree: the leak check reads the suppressions, by a path with a blank.
out=$(test_sh --sanitize 2>&1) || fail "$(say "test.sh --sanitize failed")"
[[ "$out" == *"100% tests passed, 0 tests failed out of 2"* ]] || fail "$(say "test.sh --sanitize ran no test")"

# The one setting that scales the time-outs reaches them, in either tree: qn_core.Title is of
# a class that takes 2 s alone in Release and 5 s sanitized, and a time-out is 30 times that.
timeout_of() {
  ctest --test-dir "$repo/$1" --show-only=json-v1 |
    python3 -c 'import json, sys; print(*["%g" % p["value"] for t in json.load(sys.stdin)["tests"] if t["name"] == "qn_core.Title"
                                          for p in t["properties"] if p["name"] == "TIMEOUT"])'
}
for run in "build 180 --timeout-scale 3" "build 60" "build-sanitize 300 --sanitize --timeout-scale 2" \
           "build-sanitize 150 --sanitize"; do
  read -r tree expected options <<<"$run"
  out=$(test_sh $options -R Title 2>&1) || fail "$(say "test.sh $options failed")"
  [ "$(timeout_of "$tree")" = "$expected" ] ||
    fail "$(say "after test.sh $options the time-out in $tree was $(timeout_of "$tree") s, not $expected s")"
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
[[ "$out" == *"100% tests passed, 0 tests failed out of 2"* ]] ||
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
exit 0
