#!/usr/bin/env bash
# The suite's scratch directory, whose tmp/ every test has as its TMPDIR (see the top-level
# CMakeLists). A test writes only inside a directory it makes there (qn_util_testkit::TempDir,
# mktemp -d, Python's tempfile) and removes again. ctest runs this first and last:
#   begin SCRATCH
#     makes SCRATCH (private to the user) with an empty tmp/, and notes the time and the run
#     (the ctest that runs this) it is begun for. The directories above SCRATCH that are gone
#     (the temporary directory of a CI run that has ended, which the tree was configured under)
#     are made again, and removed by the end. It fails while another run that is still going
#     holds SCRATCH: the two would each empty and check what the other's tests write.
#   end SCRATCH BUILD_DIR SOURCE_DIR [KEPT...]
#     fails when anything is left in SCRATCH/tmp, or when a file or folder in the build tree,
#     or a file git does not track in the source tree, changed since the beginning: a test
#     wrote by a name of its own in the temporary directory, in its working directory (a
#     folder of the build tree) or beside its sources. KEPT names the folders of the build
#     tree that a test keeps between runs on purpose. SCRATCH is removed when nothing was
#     found, and otherwise kept for a look until the next beginning. It checks nothing in a
#     SCRATCH that another run began.
set -uo pipefail
export LC_ALL=C
usage="usage: test_scratch.sh begin SCRATCH | end SCRATCH BUILD_DIR SOURCE_DIR [KEPT...]"
mode=${1:-}
scratch=${2:-}
case "$mode" in
  begin) [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; } ;;
  end) [ $# -ge 4 ] || { echo "$usage" >&2; exit 2; } ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# run_of PID: the process as "PID START", its start time telling it from a later process given
# the same id; nothing when there is no such process.
run_of() {
  local stat fields
  stat=$(<"/proc/$1/stat") 2>/dev/null || return 0
  read -ra fields <<<"${stat##*) }"
  echo "$1 ${fields[19]}"
}
# The run this belongs to: the ctest that started it.
this_run=$(run_of "$PPID")
# holder: the run that SCRATCH was begun for, as run_of gives it; alive: whether it still runs.
holder=""
[ -f "$scratch/run" ] && holder=$(<"$scratch/run")
holder_alive() { [ -n "$holder" ] && [ "$(run_of "${holder%% *}")" = "$holder" ]; }

# make_private DIR: makes DIR and the directories above it that are missing, each private to
# this user, with mkdir, which makes a directory or fails and so never follows what someone
# else may have put at the name. A name that is there already in a directory others may
# write in (a shared /tmp) must be this user's or root's, link or not, since another user may
# have put it there to have the tests write where they choose. Sets `made` to the
# directories it made, from the top down.
made=()
make_private() {
  local path=$1 at="" part parts mode
  IFS=/ read -r -d '' -a parts < <(printf '%s\0' "$path")
  [[ "$path" == /* ]] || at=.
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    local parent=${at:-/}
    at="$at/$part"
    if mkdir -m 700 "$at" 2>/dev/null; then
      made+=("$at")
      continue
    fi
    if [ ! -e "$at" ] && [ ! -L "$at" ]; then
      echo "the tests' scratch directory $path cannot be made: $(mkdir -m 700 "$at" 2>&1)" >&2
      return 1
    fi
    mode=$(stat -c %a "$parent") || return 1
    if (( 8#$mode & 2 )) && ! [[ "$(stat -c %u "$at")" =~ ^(0|$(id -u))$ ]]; then
      echo "the tests' scratch directory $path is not made: $at is there, in $parent, which anyone may" \
           "write in, and is another user's" >&2
      return 1
    fi
  done
}

if [ "$mode" = begin ]; then
  make_private "$scratch" || exit 1
  # What is there already must be this user's own directory, left by a run that did not end or
  # used by one that goes on.
  if [ ${#made[@]} -eq 0 ] && { [ -L "$scratch" ] || [ ! -d "$scratch" ] || [ ! -O "$scratch" ]; }; then
    echo "the tests' scratch directory $scratch is there and not a directory of this user's" >&2
    exit 1
  fi
  # Two runs beginning at once take their turns, and the second finds the first's.
  exec 9<"$scratch" && flock 9 || exit 1
  holder=""
  [ -f "$scratch/run" ] && holder=$(<"$scratch/run")
  if holder_alive && [ "$holder" != "$this_run" ]; then
    echo "another ctest run (process ${holder%% *}) is running this tree's tests, in their scratch" \
         "directory $scratch: two runs at once would each empty and check what the other's tests" \
         "write there; run the tests again once it has ended" >&2
    # This run still writes ctest's records in the build tree, which the other's end is told.
    printf '%s\n' "$this_run" >>"$scratch/refused"
    exit 1
  fi
  chmod 700 "$scratch" || exit 1
  if [ ${#made[@]} -gt 1 ]; then
    # The directories above the scratch directory that were gone, for the end to remove.
    printf '%s\n' "${made[@]:0:${#made[@]}-1}" >"$scratch/made" || exit 1
  fi
  printf '%s\n' "$this_run" >"$scratch/run.new" && mv "$scratch/run.new" "$scratch/run" &&
    rm -rf "$scratch/tmp" "$scratch/begun" && mkdir "$scratch/tmp" && touch "$scratch/begun"
  exit $?
fi

build=$3
source=$4
shift 4
begun="$scratch/begun"
if [ ! -e "$scratch" ]; then
  # Already checked and removed: ctest --repeat runs this end once per repetition, all of
  # them after every test.
  echo "nothing to check: $scratch was checked and removed by an earlier end"
  exit 0
fi
if [ ! -f "$begun" ]; then
  echo "the tests' scratch directory $scratch was not begun (its beginning test did not run)" >&2
  exit 1
fi
if [ "$holder" != "$this_run" ]; then
  if holder_alive; then
    echo "the tests' scratch directory $scratch is another ctest run's (process ${holder%% *}), which" \
         "checks it when it ends; this run's beginning was refused" >&2
  else
    echo "the tests' scratch directory $scratch was not begun by this run (its beginning test did not" \
         "run), but by one that has ended" >&2
  fi
  exit 1
fi
status=0

left=$(cd "$scratch/tmp" && find . -mindepth 1 -maxdepth 2 -printf '%P\n' | sort)
if [ -n "$left" ]; then
  echo "tests left these in their temporary directory $scratch/tmp, where each test writes"
  echo "only inside a directory of its own that it removes again:"
  sed 's/^/  /' <<<"$left"
  status=1
fi

# ctest itself writes two records while the suite runs: the log of every test (under a
# temporary name until it is whole) and the list of those that have ended. Any other record
# changing means a test ran ctest in this tree, which would leave its own run's records (its
# failures, its timings) as the suite's.
records=(Testing Testing/Temporary Testing/Temporary/LastTest.log.tmp Testing/Temporary/LastTest.log
         Testing/Temporary/CTestCheckpoint.txt)
prune=(-false)
if [ -f "$scratch/refused" ]; then
  # A run refused while this one went on wrote its own records there.
  echo "another ctest run (process $(head -n1 "$scratch/refused" | cut -d' ' -f1)) was refused while this one" \
       "ran; ctest's records in Testing/Temporary, which it wrote too, are not checked"
  prune+=(-o -path "$build/Testing/Temporary")
fi
for kept in "$@"; do prune+=(-o -path "$build/$kept"); done
changed=$(find "$build" -mindepth 1 \( "${prune[@]}" \) -prune -o -newer "$begun" -printf '%P\n' | sort |
          grep -vxF -f <(printf '%s\n' "${records[@]}"))
if [ -n "$changed" ]; then
  echo "tests wrote in the build tree $build (a test's working directory is there, and ctest's"
  echo "records of the suite), where no test writes; these changed while the tests ran:"
  sed 's/^/  /' <<<"$changed"
  status=1
fi

# The source tree: files only, and none that git tracks, so that editing the sources while
# the tests run is no fault. The build trees beside the sources (build/, build-sanitize/) are
# left out.
prune=(-name .git -o -path "$build")
while read -r cache; do
  [ -n "$cache" ] && prune+=(-o -path "${cache%/CMakeCache.txt}")
done <<<"$(find "$source" -mindepth 2 -maxdepth 2 -name CMakeCache.txt)"
changed=$(find "$source" \( "${prune[@]}" \) -prune -o ! -type d -newer "$begun" -printf '%P\n' | sort)
if [ -n "$changed" ] && git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  changed=$(comm -23 <(printf '%s\n' "$changed") <(git -C "$source" ls-files | sort))
fi
if [ -n "$changed" ]; then
  echo "tests wrote beside the sources in $source, where no test writes; these appeared or"
  echo "changed while the tests ran:"
  sed 's/^/  /' <<<"$changed"
  status=1
fi

if [ $status -ne 0 ]; then
  echo "(what the tests left is kept in $scratch until the suite runs again)"
  exit 1
fi
made=()
[ -f "$scratch/made" ] && mapfile -t made <"$scratch/made"
rm -rf "$scratch"
# The directories begin made above it, from the bottom up, where nothing else stands in them.
for ((i = ${#made[@]} - 1; i >= 0; i--)); do
  rmdir "${made[i]}" 2>/dev/null || break
done
echo "no test wrote outside a directory of its own"
