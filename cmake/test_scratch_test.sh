#!/usr/bin/env bash
# The suite's scratch directory (cmake/test_scratch.sh), run by the real ctest on a small
# project that sets it up as the top-level CMakeLists does, with a test that waits:
#   - a tree configured under a temporary directory that has since gone (CI's, once its run has
#     ended) runs its tests, and the directories made again for it are gone afterwards;
#   - a second ctest run in a tree where one is going is refused at once, naming the first,
#     and leaves the first's scratch directory alone, so that the first passes;
#   - a run that ended without its end (killed) holds nothing: the next run goes on;
#   - where a directory above the scratch directory is missing in a directory anyone may write
#     in, a link or a directory another user put at its name is not followed (as root, who can
#     give them to another user).
# Usage: test_scratch_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
started=()
# Ends what a failed check leaves running, each process by its id.
trap 'for p in ${started[@]+"${started[@]}"}; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
fail() { echo "test_scratch_test: $*" >&2; exit 1; }
say() { printf '%s\n--- it said:\n%s\n' "$1" "$out"; }

project="$work/the project"
mkdir -p "$project" "$work/wait"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
enable_testing()
add_test(NAME suite_scratch_begin COMMAND bash ${SCRATCH_SH} begin ${SCRATCH})
add_test(NAME suite_scratch_end COMMAND bash ${SCRATCH_SH} end ${SCRATCH} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(suite_scratch_begin PROPERTIES FIXTURES_SETUP scratch TIMEOUT 60)
set_tests_properties(suite_scratch_end PROPERTIES FIXTURES_CLEANUP scratch TIMEOUT 60)
add_test(NAME waits COMMAND bash ${PROJECT_SOURCE_DIR}/waits.sh)
set_tests_properties(waits PROPERTIES FIXTURES_REQUIRED scratch ENVIRONMENT "TMPDIR=${SCRATCH}/tmp" TIMEOUT 120)
EOF
# The test writes in a directory of its own. With WAIT_DIR set, it says that it runs
# (WAIT_DIR/started, holding its process id) and waits for WAIT_DIR/go, at most a minute;
# then its directory must still be there.
cat >"$project/waits.sh" <<'EOF'
mine=$(mktemp -d) || exit 1
if [ -n "${WAIT_DIR:-}" ]; then
  echo $$ >"$WAIT_DIR/started.tmp" && mv "$WAIT_DIR/started.tmp" "$WAIT_DIR/started"
  for ((i = 0; i < 600; i++)); do
    [ -e "$WAIT_DIR/go" ] && break
    sleep 0.1
  done
  [ -e "$WAIT_DIR/go" ] || { echo "not told to go on"; exit 1; }
fi
[ -d "$mine" ] || { echo "its directory $mine went while it ran"; exit 1; }
rm -rf "$mine"
EOF
# configure SCRATCH: the project's tree, its scratch directory at SCRATCH.
configure() {
  rm -rf "$project/build"
  out=$(cmake -S "$project" -B "$project/build" -DSCRATCH="$1" -DSCRATCH_SH="$source_dir/cmake/test_scratch.sh" 2>&1) ||
    fail "$(say "the small project does not configure")"
}
run_ctest() { ctest --test-dir "$project/build" --output-on-failure "$@" 2>&1; }
# waiting SECONDS COMMAND...: true once COMMAND fails, false when it still holds after SECONDS.
waiting() {
  local end=$((SECONDS + $1))
  shift
  while "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# A ctest run in the background whose test waits until told to go on; sets `first` to the
# ctest's process id once its test runs.
start_waiting_run() {
  rm -rf "$work/wait" && mkdir "$work/wait"
  (WAIT_DIR="$work/wait" exec ctest --test-dir "$project/build" --output-on-failure >"$work/first.log" 2>&1) &
  first=$!
  started+=("$first")
  waiting 60 eval '[ ! -e "$work/wait/started" ] && kill -0 "$first" 2>/dev/null'
  [ -e "$work/wait/started" ] || fail "the first run started no test: $(cat "$work/first.log")"
  started+=("$(<"$work/wait/started")")
}

# A tree whose temporary directory has gone since it was configured, as CI's has once its run
# has ended.
gone="$work/ci's temp"
configure "$gone/tmp dir/qn-tests-1"
out=$(run_ctest) || fail "$(say "the tests did not run where the temporary directory had gone")"
[ ! -e "$gone" ] || fail "$(say "the directories made again for the scratch directory were left: $(find "$gone")")"

# Two runs at once in one tree.
configure "$work/tmp/qn-tests-2"
mkdir "$work/tmp"
start_waiting_run
out=$(timeout 60 ctest --test-dir "$project/build" --output-on-failure 2>&1) &&
  fail "$(say "a second ctest run passed while the first ran")"
[[ "$out" == *"another ctest run (process $first) is running this tree's tests"* ]] ||
  fail "$(say "the second ctest run did not say that the first (process $first) was running")"
touch "$work/wait/go"
status=0
wait "$first" || status=$?
out=$(cat "$work/first.log")
[ $status -eq 0 ] || fail "$(say "the first ctest run failed once a second had been refused")"

# A run killed while its test runs holds nothing once it has gone.
start_waiting_run
kill -KILL "${started[@]}" 2>/dev/null
{ wait "$first"; } 2>/dev/null
out=$(run_ctest) || fail "$(say "a run after one that was killed did not run its tests")"

# In a directory anyone may write in, a name another user put there is not followed.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: cannot give a link or a directory to another user, so their names are not tried"
  exit 0
fi
mkdir -m 1777 "$work/shared" && mkdir "$work/elsewhere" && chown 65534 "$work/elsewhere" || fail "cannot set up a shared directory"
ln -s "$work/elsewhere" "$work/shared/planted link" && chown -h 65534 "$work/shared/planted link" &&
  mkdir "$work/shared/planted dir" && chown 65534 "$work/shared/planted dir" || fail "cannot plant another user's names"
for planted in "planted link" "planted dir"; do
  out=$(bash "$source_dir/cmake/test_scratch.sh" begin "$work/shared/$planted/qn-tests-3" 2>&1) &&
    fail "$(say "the scratch directory was begun under another user's $planted")"
  [[ "$out" == *"$work/shared/$planted is there, in $work/shared, which anyone may write in, and is another user's"* ]] ||
    fail "$(say "the refusal to begin under another user's $planted did not say why")"
  [ -z "$(find "$work/elsewhere" "$work/shared/planted dir" -mindepth 1)" ] || fail "the scratch directory was made under $planted"
done
exit 0
