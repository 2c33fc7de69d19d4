#!/usr/bin/env bash
# ctest hands the user's QN_SHARED_DIR to the tests when they run: a test run with the
# variable naming another directory reads the fixtures from there (and, that directory being
# empty, fails naming it), not from the directory fixed when the build was configured.
# Usage: shared_dir_test.sh BUILD_DIR CTEST
set -u
build=$1
ctest=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
elsewhere="$dir/elsewhere"
out=$(QN_SHARED_DIR="$elsewhere" "$ctest" --test-dir "$build" --output-on-failure \
  -R '^qn_core\.CpuVectors\.EveryCaseMatchesFinalStateAndCycles$' 2>&1)
rc=$?
case "$out" in
  *"No tests were found"*) echo "the CPU vectors test is not in $build"; exit 1 ;;
esac
if [ "$rc" -eq 0 ]; then
  echo "the test passed with QN_SHARED_DIR=$elsewhere, which holds nothing: the variable did not reach it"
  exit 1
fi
case "$out" in
  *"$elsewhere"*) echo "the test read QN_SHARED_DIR=$elsewhere"; exit 0 ;;
esac
echo "the test failed without naming $elsewhere:"
echo "$out"
exit 1
