#!/usr/bin/env bash
# ctest hands the user's QN_SHARED_DIR to the tests when they run: a test run with the
# variable naming another directory reads the fixtures from there, not from the directory
# fixed when the build was configured. That directory holding nothing, the test is skipped
# saying so (a user's machine without the fixtures), or fails saying so when
# QN_REQUIRE_SHARED is set (CI, which must have them).
# Usage: shared_dir_test.sh BUILD_DIR CTEST
#
# ctest keeps the records of a run (the last log, the failed tests) in the tree it runs in,
# where they would stand for the suite's own run that is going on: this test's ctest runs in
# a directory of its own that includes the build tree, and leaves the suite's fixtures
# (the scratch directory the suite's tests write in) to the suite.
set -u
build=$1
ctest=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
elsewhere="$dir/elsewhere"
test='^qn_core\.CpuVectors\.EveryCaseMatchesFinalStateAndCycles$'
mkdir "$dir/records"
printf 'subdirs("%s")\n' "$build" >"$dir/records/CTestTestfile.cmake"
ctest_aside() { "$ctest" --test-dir "$dir/records" -FA '.*' "$@"; }

out=$(unset QN_REQUIRE_SHARED; QN_SHARED_DIR="$elsewhere" ctest_aside -V -R "$test" 2>&1)
rc=$?
case "$out" in
  *"No tests were found"*) echo "the CPU vectors test is not in $build"; exit 1 ;;
esac
if [ "$rc" -ne 0 ] || [[ "$out" != *"***Skipped"* ]]; then
  echo "without the fixtures and without QN_REQUIRE_SHARED the test was not skipped:"
  echo "$out"
  exit 1
fi
if [[ "$out" != *"the shared fixtures are not here: no readable directory \"$elsewhere/"* ]]; then
  echo "the skipped test did not say it read QN_SHARED_DIR=$elsewhere:"
  echo "$out"
  exit 1
fi

out=$(QN_REQUIRE_SHARED=1 QN_SHARED_DIR="$elsewhere" ctest_aside --output-on-failure -R "$test" 2>&1)
rc=$?
if [ "$rc" -eq 0 ]; then
  echo "with QN_REQUIRE_SHARED=1 the test passed without the fixtures:"
  echo "$out"
  exit 1
fi
if [[ "$out" != *"the shared fixtures are not here: no readable directory \"$elsewhere/"* ]]; then
  echo "the failing test did not say it read QN_SHARED_DIR=$elsewhere:"
  echo "$out"
  exit 1
fi
echo "the test read QN_SHARED_DIR=$elsewhere, skipped without QN_REQUIRE_SHARED and failed with it"
exit 0
