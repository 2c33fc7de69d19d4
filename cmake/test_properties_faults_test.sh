#!/usr/bin/env bash
# suite_test_properties (cmake/test_properties_test.py) on a small project of its own, configured
# with the real cmake/qn.cmake: it passes the tests that qn_add_test and qn_discover_tests
# register in each cost class, and names each test whose time-out did not come from its own
# class: one set by hand (with the properties every test has) to another class's time-out or to
# its own class's, one given among the properties of qn_add_test or of qn_discover_tests, to
# another class's time-out or to its own class's, one whose class's time-out or label was set
# again afterwards; and a class's name that names no test.
# Usage: test_properties_faults_test.sh SOURCE_DIR CTEST PYTHON
set -uo pipefail
source_dir=$(cd "$1" && pwd)
ctest=$2
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_properties_faults_test: $*" >&2; exit 1; }

mkdir -p "$work/project" "$work/scratch/tmp"
# A test program as qn_discover_tests lists it: one case, whatever the filter.
printf '#!/bin/sh\nprintf "Suite.\\n  Case\\n"\n' >"$work/project/cases"
chmod +x "$work/project/cases"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(small NONE)
include(${QN_SOURCE}/cmake/qn.cmake)
enable_testing()
set(QN_TEST_TIMEOUT_SCALE 1)
# Time-outs: build 120 s, slow 90 s, quick 60 s.
qn_test_cost_class(build 4 4 big)
qn_test_cost_class(slow 3 3 "long*" ${GONE})
qn_test_cost_class(quick 2 2)
set(QN_TEST_PROPERTIES ENVIRONMENT "TMPDIR=${SCRATCH}/tmp" FIXTURES_REQUIRED qn_scratch)
foreach(_end begin end)
  add_test(NAME suite_scratch_${_end} COMMAND true)
  qn_test_cost(_cost suite_scratch_${_end})
  set_tests_properties(suite_scratch_${_end} PROPERTIES ${_cost})
endforeach()
set_tests_properties(suite_scratch_begin PROPERTIES FIXTURES_SETUP qn_scratch)
set_tests_properties(suite_scratch_end PROPERTIES FIXTURES_CLEANUP qn_scratch)
qn_add_test(NAME big COMMAND true)
qn_add_test(NAME long_one COMMAND true)
qn_add_test(NAME plain COMMAND true LABELS own PROPERTIES SKIP_RETURN_CODE 77)
# The word TIMEOUT as a property's value sets no time-out.
qn_add_test(NAME plain_word COMMAND true PROPERTIES PASS_REGULAR_EXPRESSION TIMEOUT)
include(GoogleTest)
# discovered(<prefix> [PROPERTIES...]): the cases of a program, listed when ctest runs.
function(discovered prefix)
  add_executable(${prefix} IMPORTED)
  set_target_properties(${prefix} PROPERTIES IMPORTED_LOCATION ${CMAKE_CURRENT_SOURCE_DIR}/cases)
  qn_discover_tests(${prefix} PREFIX "${prefix}." ${ARGN})
endfunction()
discovered(found PROPERTIES SKIP_RETURN_CODE 77)
if(FAULTS)
  add_test(NAME hand_other COMMAND true)
  set_tests_properties(hand_other PROPERTIES ${QN_TEST_PROPERTIES} TIMEOUT 90)
  add_test(NAME hand_own COMMAND true)
  set_tests_properties(hand_own PROPERTIES ${QN_TEST_PROPERTIES} TIMEOUT 60)
  add_test(NAME long_by_hand COMMAND true)
  set_tests_properties(long_by_hand PROPERTIES ${QN_TEST_PROPERTIES} TIMEOUT 90)
  qn_add_test(NAME long_overridden COMMAND true PROPERTIES TIMEOUT 60)
  qn_add_test(NAME plain_overridden COMMAND true PROPERTIES TIMEOUT 90)
  qn_add_test(NAME plain_own COMMAND true PROPERTIES TIMEOUT 60)
  qn_add_test(NAME long_own COMMAND true LABELS own PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 90)
  discovered(found_own PROPERTIES TIMEOUT 60)
  discovered(found_other PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  qn_add_test(NAME plain_relabelled COMMAND true)
  set_tests_properties(plain_relabelled PROPERTIES LABELS own)
endif()
qn_write_test_cost_classes(${CMAKE_BINARY_DIR}/test-cost-classes.json)
EOF
faulty=(hand_other hand_own long_by_hand long_overridden plain_overridden plain_own long_own plain_relabelled
        found_own.Suite.Case found_other.Suite.Case)
sound=(suite_scratch_begin suite_scratch_end big long_one plain plain_word found.Suite.Case)
# check CMAKE-OPTION...: configures the project with the options and runs the check over it.
check() {
  cmake -S "$work/project" -B "$work/build" -DQN_SOURCE="$source_dir" -DSCRATCH="$work/scratch" "$@" \
    >"$work/configure" 2>&1 || fail "the small project did not configure: $(cat "$work/configure")"
  out=$("$python" "$source_dir/cmake/test_properties_test.py" "$work/build" "$ctest" "$work/scratch" \
        "$work/build/test-cost-classes.json" 2>&1)
}
say() { printf '%s\n--- it said:\n%s\n' "$1" "$out"; }

check -DFAULTS=OFF -DGONE=
[ $? -eq 0 ] || fail "$(say "the sound tests were refused")"
[[ "$out" == *"all ${#sound[@]} tests have their cost class's time-out"* ]] ||
  fail "$(say "the check did not pass the ${#sound[@]} sound tests")"

check -DFAULTS=ON -DGONE=gone && fail "$(say "the check passed tests whose time-outs their classes did not give")"
for test in "${faulty[@]}"; do
  grep -q "^$test lacks " <<<"$out" || fail "$(say "the check did not name $test")"
done
for test in "${sound[@]}"; do
  ! grep -q "^$test " <<<"$out" || fail "$(say "the check named the sound test $test")"
done
grep -q "^the cost class slow names 'gone', which is no test's name$" <<<"$out" ||
  fail "$(say "the check did not name the class's name that names no test")"
exit 0
