#!/usr/bin/env bash
# The suite's scratch directory, whose tmp/ every test has as its TMPDIR (see the top-level
# CMakeLists). A test writes only inside a directory it makes there (qn_util_testkit::TempDir,
# mktemp -d, Python's tempfile) and removes again. ctest runs this first and last:
#   begin SCRATCH
#     makes SCRATCH (private to the user) with an empty tmp/, and notes the time.
#   end SCRATCH BUILD_DIR SOURCE_DIR [KEPT...]
#     fails when anything is left in SCRATCH/tmp, or when a file or folder in the build tree,
#     or a file git does not track in the source tree, changed since the beginning: a test
#     wrote by a name of its own in the temporary directory, in its working directory (a
#     folder of the build tree) or beside its sources. KEPT names the folders of the build
#     tree that a test keeps between runs on purpose. SCRATCH is removed when nothing was
#     found, and otherwise kept for a look until the next beginning.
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

if [ "$mode" = begin ]; then
  # mkdir makes the directory or fails: it never follows what someone else may have put at
  # the name. What is there already must be this user's own directory, left by a run that
  # did not end.
  if ! mkdir -m 700 "$scratch" 2>/dev/null; then
    if [ -L "$scratch" ] || [ ! -d "$scratch" ] || [ ! -O "$scratch" ]; then
      echo "the tests' scratch directory $scratch is there and not a directory of this user's" >&2
      exit 1
    fi
    chmod 700 "$scratch" || exit 1
  fi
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
rm -rf "$scratch"
echo "no test wrote outside a directory of its own"
