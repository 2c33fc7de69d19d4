#!/usr/bin/env bash
# The set-up scripts as a user meets them, on a copy of them with the system's tools stood in
# for (package queries, apt-get, cmake, ctest and the game record what they were asked; ninja
# is the real one): --help does nothing but print; run.sh installs only what playing needs and
# builds only the game, and goes on past a compiler warning; test.sh installs and builds
# everything, and fails on a warning kept beside an object the build makes, but not on one
# kept beside an object it no longer makes (a source that moved) or one another build file
# makes inside the tree; CI's entry requires the shared fixtures, and a termination or an
# interrupt sent to it alone stops its suite before its temporary directory goes.
# Usage: setup_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup_test: $*" >&2; exit 1; }

play_packages=$(bash -c 'source "$1" && echo "${QN_PLAY_PACKAGES[*]}"' _ "$source_dir/setup.sh")
test_packages=$(bash -c 'source "$1" && echo "${QN_TEST_PACKAGES[*]}"' _ "$source_dir/setup.sh")
[ -n "$play_packages" ] && [ -n "$test_packages" ] || fail "setup.sh lists no packages"

# The stand-ins.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query $*" >>"$FAKE_LOG"
exit 1
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
exec "$@"
EOF
# ctest's words are logged quoted as the shell would need them, so their bounds show.
cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
{ printf 'ctest'; printf ' %q' "$@"; echo; } >>"$FAKE_LOG"
EOF
# A configure writes a build.ninja that makes the objects in $FAKE_OBJECTS; a build makes
# the game.
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >>"$FAKE_LOG"
if [ "$1" = "-S" ]; then
  mkdir -p "$4"
  {
    printf 'rule make\n  command = touch $out\n'
    for object in $FAKE_OBJECTS; do printf 'build %s: make\n' "$object"; done
  } >"$4/build.ninja"
elif [ "$1" = "--build" ]; then
  mkdir -p "$2/qn-native"
  printf '#!/bin/sh\necho "qn-native $*" >>"$FAKE_LOG"\n' >"$2/qn-native/qn-native"
  chmod +x "$2/qn-native/qn-native"
fi
EOF
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" FAKE_LOG="$work/log" FAKE_OBJECTS="qn-core/a.cpp.o qn-util/b.cpp.o"

# A fresh copy of the scripts, as a clone has them.
fresh() {
  rm -rf "$work/repo" "$FAKE_LOG"
  mkdir -p "$work/repo"
  cp "$source_dir/setup.sh" "$source_dir/test.sh" "$source_dir/run.sh" "$work/repo/"
  : >"$FAKE_LOG"
}
# The packages the last apt-get install was given, one a line, sorted.
installed() {
  grep '^apt-get install' "$FAKE_LOG" | tail -n1 | sed 's/.*--no-install-recommends//' | tr ' ' '\n' | sed '/^$/d' | sort
}
words() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort; }
say() { printf '%s\n--- what it did:\n%s\n--- it said:\n%s\n' "$1" "$(cat "$FAKE_LOG")" "$out"; }

# --help prints the usage and does nothing else; an unknown option is refused alike.
for script in setup.sh test.sh; do
  for help in --help -h; do
    fresh
    out=$(cd "$work/repo" && ./"$script" $help 2>&1) || fail "$(say "$script $help failed")"
    [[ "$out" == "usage: ./$script"* ]] || fail "$(say "$script $help printed no usage")"
    [ ! -s "$FAKE_LOG" ] && [ ! -e "$work/repo/build" ] || fail "$(say "$script $help did more than print")"
  done
done
fresh
out=$(cd "$work/repo" && ./test.sh --sanitize --help 2>&1) || fail "$(say "test.sh --sanitize --help failed")"
[ ! -s "$FAKE_LOG" ] || fail "$(say "test.sh --sanitize --help did more than print")"
fresh
out=$(cd "$work/repo" && ./setup.sh --bogus 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"usage: ./setup.sh"* ]] && [ ! -s "$FAKE_LOG" ] ||
  fail "$(say "setup.sh --bogus was not refused with the usage alone")"
# ctest ignores a word it does not know and runs everything: test.sh refuses such a word,
# and an option of ctest's without its value, before it installs, builds or runs anything.
refused=("--sanitise" "fuzz" "-LE" "-R x -E" "--test-dir elsewhere" "-jx" "-j 2 --sanitize=yes" "--no-tests=maybe"
         "--timeout-scale" "--timeout-scale 0" "--timeout-scale 1.5" "--timeout-scale -R")
for words in "${refused[@]}"; do
  fresh
  out=$(cd "$work/repo" && ./test.sh $words 2>&1)
  rc=$?
  [ $rc -eq 2 ] && [[ "$out" == *"usage: ./test.sh"* ]] && [ ! -s "$FAKE_LOG" ] && [ ! -e "$work/repo/build" ] ||
    fail "$(say "test.sh $words was not refused with exit 2 and the usage alone (exit $rc)")"
done

# run.sh: the play packages only, a tree without tests, the game alone, started with the
# options given; a kept warning does not stop it.
fresh
mkdir -p "$work/repo/build/qn-core"
echo "a.cpp:1: warning: unused" >"$work/repo/build/qn-core/a.cpp.o.warnings"
out=$(cd "$work/repo" && ./run.sh --rom game.nes 2>&1) || fail "$(say "run.sh failed")"
[ "$(installed)" = "$(words "$play_packages")" ] || fail "$(say "run.sh did not install exactly the play packages")"
for p in $test_packages; do
  ! grep -q "dpkg-query .* $p\$" "$FAKE_LOG" || fail "$(say "run.sh asked after the test package $p")"
done
grep -q '^cmake -S \. -B build .*-DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF' "$FAKE_LOG" ||
  fail "$(say "run.sh did not configure a tree without tests")"
[ "$(grep '^cmake --build' "$FAKE_LOG")" = "cmake --build build -j $(nproc) --target qn-native" ] ||
  fail "$(say "run.sh did not build the game alone")"
grep -qx 'qn-native --rom game.nes' "$FAKE_LOG" || fail "$(say "run.sh did not start the game with its options")"
# A tree the tests set up keeps its tests: run.sh configures nothing there.
: >"$FAKE_LOG"
out=$(cd "$work/repo" && ./run.sh 2>&1) || fail "$(say "run.sh failed in a configured tree")"
! grep -q '^cmake -S' "$FAKE_LOG" || fail "$(say "run.sh configured a tree that was there")"

# test.sh: every package, a tree with tests and benchmarks, every target, then ctest with
# the options given.
fresh
out=$(cd "$work/repo" && ./test.sh -LE fuzz 2>&1) || fail "$(say "test.sh failed")"
[ "$(installed)" = "$(words "$play_packages $test_packages")" ] ||
  fail "$(say "test.sh did not install the play and the test packages")"
grep -q '^cmake -S \. -B build .*-DCMAKE_BUILD_TYPE=Release .*-DQN_BUILD_TESTS=ON -DQN_BUILD_BENCH=ON' "$FAKE_LOG" ||
  fail "$(say "test.sh did not configure a tree with tests and benchmarks")"
grep -q '^cmake -S \. -B build .* -DQN_TEST_TIMEOUT_SCALE=1$' "$FAKE_LOG" ||
  fail "$(say "test.sh did not give the tree its time-outs unscaled")"
[ "$(grep '^cmake --build' "$FAKE_LOG")" = "cmake --build build -j $(nproc)" ] ||
  fail "$(say "test.sh did not build every target")"
grep -qx "ctest --test-dir build --output-on-failure --no-tests=error -j $(nproc) -LE fuzz" "$FAKE_LOG" ||
  fail "$(say "test.sh did not run ctest with its options, failing when no test runs")"
# ctest's own options reach it as given, each with its value, even a value that reads as an
# option; --sanitize may stand among them.
: >"$FAKE_LOG"
out=$(cd "$work/repo" && ./test.sh -R 'a b' -E --sanitize -j4 --repeat until-fail:3 -VV --output-on-failure \
  --sanitize --show-only=json-v1 --timeout-scale 3 -L x -FA '.*' 2>&1) || fail "$(say "test.sh failed on ctest's options")"
grep -qxF "ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j $(nproc) -R a\ b -E --sanitize \
-j4 --repeat until-fail:3 -VV --output-on-failure --show-only=json-v1 -L x -FA .\\*" "$FAKE_LOG" ||
  fail "$(say "test.sh did not pass ctest's options on as given")"
grep -q '^cmake -S \. -B build-sanitize .* -DQN_TEST_TIMEOUT_SCALE=3$' "$FAKE_LOG" ||
  fail "$(say "test.sh --timeout-scale 3 did not scale the tree's time-outs")"
# Without the option the scale is 1 again, in a tree that had another.
: >"$FAKE_LOG"
out=$(cd "$work/repo" && ./test.sh --sanitize 2>&1) || fail "$(say "test.sh --sanitize failed")"
grep -q '^cmake build-sanitize .* -DQN_TEST_TIMEOUT_SCALE=1$' "$FAKE_LOG" ||
  fail "$(say "test.sh kept the scale of an earlier run")"
# ctest's --timeout changes no time-out of a test that has one, as every test has: it is
# refused, saying what scales them.
fresh
out=$(cd "$work/repo" && ./test.sh --timeout 900 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"--timeout-scale N multiplies them all"* ]] && [ ! -s "$FAKE_LOG" ] ||
  fail "$(say "test.sh --timeout 900 was not refused, saying what to use instead")"

# A warning kept beside an object the build makes fails test.sh before any test runs, in
# either tree, and shows what the compiler said.
for tree in "" --sanitize; do
  dir=build${tree:+-sanitize}
  mkdir -p "$work/repo/$dir/qn-util"
  echo "b.cpp:7: warning: comparison of integers of different signs" >"$work/repo/$dir/qn-util/b.cpp.o.warnings"
  : >"$FAKE_LOG"
  out=$(cd "$work/repo" && ./test.sh $tree 2>&1) && fail "$(say "test.sh $tree passed with a kept warning")"
  [[ "$out" == *"b.cpp:7: warning: comparison"* && "$out" == *"1 compile(s) in $dir printed warnings"* ]] ||
    fail "$(say "test.sh $tree did not show the kept warning")"
  ! grep -q '^ctest' "$FAKE_LOG" || fail "$(say "test.sh $tree ran the tests past a kept warning")"
  rm "$work/repo/$dir/qn-util/b.cpp.o.warnings"
done

# Warnings kept beside objects the build no longer makes (the source moved: its old object
# and warnings stay behind) or that another build file makes do not count.
mkdir -p "$work/repo/build/qn-core/old" "$work/repo/build/fuzz-build-test/qn-core"
touch "$work/repo/build/qn-core/old/moved.cpp.o" "$work/repo/build/qn-core/a.cpp.o"
echo "moved.cpp:3: warning: unused" >"$work/repo/build/qn-core/old/moved.cpp.o.warnings"
echo "a.cpp:3: warning: unused" >"$work/repo/build/fuzz-build-test/qn-core/a.cpp.o.warnings"
: >"$FAKE_LOG"
out=$(cd "$work/repo" && ./test.sh 2>&1) || fail "$(say "test.sh failed on warnings of objects the build does not make")"
grep -q '^ctest' "$FAKE_LOG" || fail "$(say "test.sh ran no tests")"

# CI's entry stops when the shared fixtures are missing, or when the checkout has changes a
# clone would not hold. Otherwise it runs test.sh with QN_REQUIRE_SHARED set, so a test that
# needs the fixtures fails rather than skips, and passes test.sh's status on. It runs it on a
# clone of the commit whose path holds a blank and a quote, called from another directory, with
# a temporary directory whose path holds a blank, and the fixtures named by their full path.
fresh
mkdir -p "$work/repo/.ci"
cp "$source_dir/.ci/run" "$work/repo/.ci/run"
cat >"$work/repo/test.sh" <<'EOF'
#!/usr/bin/env bash
{
  echo "test.sh=$0"
  echo "cwd=$PWD"
  echo "tmpdir=$TMPDIR"
  [ -d "$TMPDIR" ] && echo "the temporary directory is there"
  echo "shared=$QN_SHARED_DIR"
  echo "QN_REQUIRE_SHARED=$QN_REQUIRE_SHARED"
} >>"$FAKE_LOG"
if [ -n "${FAKE_WAIT_DIR:-}" ]; then
  echo $$ >"$FAKE_WAIT_DIR/suite"
  "$(dirname "$0")/suite_test.sh"
fi
exit "${FAKE_STATUS:-0}"
EOF
# A test of the suite's, which runs until a signal stops it and then takes a moment to end,
# writing in its temporary directory as it does. It says where it waits (FAKE_WAIT_DIR/test,
# holding its process id) and what stopped it.
cat >"$work/repo/suite_test.sh" <<'EOF'
#!/usr/bin/env bash
for sig in INT TERM; do
  trap "touch \"\$FAKE_WAIT_DIR/stopped by $sig\"; sleep 1
        touch \"\$TMPDIR/ended\" 2>/dev/null || touch \"\$FAKE_WAIT_DIR/its temporary directory was gone\"
        trap - $sig; kill -s $sig \$\$" "$sig"
done
echo $$ >"$FAKE_WAIT_DIR/test.tmp" && mv "$FAKE_WAIT_DIR/test.tmp" "$FAKE_WAIT_DIR/test"
for ((i = 0; i < 1200; i++)); do sleep 0.1; done
EOF
chmod +x "$work/repo/suite_test.sh"
git -C "$work/repo" init -q && git -C "$work/repo" add -A &&
  git -C "$work/repo" -c user.name=t -c user.email=t@t commit -qm "the scripts" || fail "cannot commit the scripts"
ci_run() { (cd "$work" && env -u QN_SHARED_DIR -u QN_REQUIRE_SHARED "$@" "$work/repo/.ci/run" 2>&1); }
logged() { sed -n "s/^$1=//p" "$FAKE_LOG"; }
rm -rf "$work/shared"
out=$(ci_run) && fail "$(say ".ci/run passed without ../shared")"
[ ! -s "$FAKE_LOG" ] || fail "$(say ".ci/run ran the tests without ../shared")"
mkdir "$work/shared"
out=$(ci_run) || fail "$(say ".ci/run failed with ../shared")"
grep -qx 'QN_REQUIRE_SHARED=1' "$FAKE_LOG" || fail "$(say ".ci/run did not require the shared fixtures")"
[ "$(logged shared)" = "$work/shared" ] || fail "$(say ".ci/run did not name the fixtures by their full path")"
clone=$(dirname "$(logged test.sh)")
[[ "$clone" == *" "* && "$clone" == *"'"* ]] || fail "$(say ".ci/run ran test.sh where its path holds no blank and quote")"
[ "$clone" != "$work/repo" ] && [ "$(git -C "$clone" rev-parse HEAD)" = "$(git -C "$work/repo" rev-parse HEAD)" ] &&
  [ -z "$(git -C "$clone" status --porcelain)" ] || fail "$(say ".ci/run ran test.sh elsewhere than in a clone of the commit")"
case "$(logged cwd)/" in
  "$clone"/* | "$work/repo"/*) fail "$(say ".ci/run called test.sh from inside a checkout")" ;;
esac
tmpdir=$(logged tmpdir)
[[ "$tmpdir" == *" "* && "$tmpdir" != "$work/repo"/* ]] && grep -qx 'the temporary directory is there' "$FAKE_LOG" ||
  fail "$(say ".ci/run gave test.sh no temporary directory outside the checkout whose path holds a blank")"
: >"$FAKE_LOG"
out=$(ci_run FAKE_STATUS=3)
[ $? -eq 3 ] || fail "$(say ".ci/run did not pass test.sh's failure on")"
# A termination or an interrupt sent to .ci/run alone, as a runner's cancel sends it to the one
# process it started, while a test runs: the test gets it, and its temporary directory stays
# until the test has ended; once .ci/run has ended, nothing it started is left and the
# directory is gone. The interrupt reaches .ci/run at its default, as from a terminal.
wait_dir="$work/wait"
# Ends what a failed check leaves running, each process by the id it gave.
leftovers() {
  local f
  for f in "$wait_dir/test" "$wait_dir/suite"; do
    [ -f "$f" ] && kill -KILL "$(<"$f")" 2>/dev/null
  done
}
trap 'leftovers; rm -rf "$work"' EXIT
for sig in TERM INT; do
  rm -rf "$wait_dir" && mkdir "$wait_dir"
  : >"$FAKE_LOG"
  (cd "$work" && exec env -u QN_SHARED_DIR -u QN_REQUIRE_SHARED --default-signal=INT,QUIT FAKE_WAIT_DIR="$wait_dir" \
    "$work/repo/.ci/run" >"$work/ci.log" 2>&1) &
  ci=$!
  for ((i = 0; i < 600; i++)); do
    [ -f "$wait_dir/test" ] || ! kill -0 "$ci" 2>/dev/null && break
    sleep 0.1
  done
  [ -f "$wait_dir/test" ] || { kill -KILL "$ci"; fail ".ci/run started no test: $(cat "$work/ci.log")"; }
  kill -s "$sig" "$ci"
  status=0
  wait "$ci" || status=$?
  out="exit $status"$'\n'$(cat "$work/ci.log")
  [ "$status" -ne 0 ] || fail "$(say "SIG$sig sent to .ci/run ended it with success")"
  for p in suite test; do
    ! kill -0 "$(<"$wait_dir/$p")" 2>/dev/null || fail "$(say "SIG$sig sent to .ci/run left its $p running")"
  done
  [ -e "$wait_dir/stopped by $sig" ] || fail "$(say "SIG$sig sent to .ci/run did not reach its test")"
  [ ! -e "$wait_dir/its temporary directory was gone" ] ||
    fail "$(say "SIG$sig sent to .ci/run removed the temporary directory while its test was still ending")"
  tmpdir=$(logged tmpdir)
  [ -n "$tmpdir" ] && [ ! -e "$tmpdir" ] || fail "$(say "SIG$sig sent to .ci/run left its temporary directory $tmpdir")"
done
: >"$FAKE_LOG"
out=$(ci_run QN_SHARED_DIR="$work/elsewhere") && fail "$(say ".ci/run passed with QN_SHARED_DIR naming no directory")"
[ ! -s "$FAKE_LOG" ] || fail "$(say ".ci/run ran the tests with QN_SHARED_DIR naming no directory")"
echo "a change" >>"$work/repo/run.sh"
out=$(ci_run) && fail "$(say ".ci/run passed with a change that is not committed")"
[ ! -s "$FAKE_LOG" ] && [[ "$out" == *"changes that are not committed"* ]] ||
  fail "$(say ".ci/run ran the tests with a change that is not committed, or did not say why it stopped")"
# A tree given without its history is copied whole to the same kind of path.
mv "$work/repo/.git" "$work/repo.git"
: >"$FAKE_LOG"
out=$(ci_run) || fail "$(say ".ci/run failed on a tree without its history")"
clone=$(dirname "$(logged test.sh)")
[[ "$clone" == *" "* && "$clone" == *"'"* && "$clone" != "$work/repo" ]] && cmp -s "$clone/run.sh" "$work/repo/run.sh" ||
  fail "$(say ".ci/run did not run a copy of a tree without its history where its path holds a blank and a quote")"
exit 0
