#!/usr/bin/env bash
# Runs the libFuzzer targets, every library built with coverage feedback and the address
# and undefined-behaviour checks.
#
# Usage: ./fuzz.sh [--max-jobs N] [--help] [seconds] [target...]
#   --max-jobs N  the most processes it runs at once, compilers and targets alike (default:
#                 QN_MAX_JOBS, else one per core); for a machine shared with other work
#   seconds       how long each target runs (default 60)
#   target        a target's short name ("json", "game", "rom_file") or its full name
#                 ("qn_util_json_fuzz"); default: every target but the test-only ones
#
# Configures and builds the clang tree build-fuzz/ when needed (QN_FUZZ_DIR names another).
# Each target keeps its corpus in build-fuzz/fuzz-corpus/NAME and starts from the project's
# seed inputs; findings are saved in build-fuzz/fuzz-findings/NAME/. QN_FUZZ_JOBS runs that
# many targets at once (default 1, never more than the job cap). Prints one line per target;
# exits 1 on any finding, 2 when a target is unknown, an option is wrong or the tree does not
# build.
set -euo pipefail
cd "$(dirname "$0")"

usage() { sed -n '/^# Usage:/,/^[^#]/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }

# Options may stand anywhere among the arguments; everything is checked before any tree is
# configured.
max_jobs=${QN_MAX_JOBS:-$(nproc)}
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help)
      usage
      exit 0
      ;;
    --max-jobs)
      max_jobs=${2:-}
      shift 2 || shift
      ;;
    --max-jobs=*)
      max_jobs=${1#--max-jobs=}
      shift
      ;;
    -*)
      echo "fuzz.sh: unknown option '$1'" >&2
      usage >&2
      exit 2
      ;;
    *)
      positional+=("$1")
      shift
      ;;
  esac
done
set -- ${positional[@]+"${positional[@]}"}
if ! [[ $max_jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: the job cap must be a whole number of at least 1, not '$max_jobs'" >&2
  exit 2
fi
seconds=60
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
dir=${QN_FUZZ_DIR:-build-fuzz}
jobs=${QN_FUZZ_JOBS:-1}
[[ $jobs =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$max_jobs" ] || jobs=$max_jobs

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed (./setup.sh installs it)" >&2
  exit 2
fi
# quiet STEP COMMAND...: runs a configure or build step, showing its output only on failure.
quiet() {
  local step=$1 log
  shift
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    rm -f "$log"
    echo "fuzz.sh: the $step failed" >&2
    exit 2
  fi
  rm -f "$log"
}

if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # -O1 with assertions on: fast enough to explore, and an internal check that fails is a
  # finding too.
  quiet configuration env CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DQN_FUZZ=ON -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF "${launcher[@]}"
else
  # Re-runs CMake when a CMakeLists changed, so that the list of targets is current.
  quiet configuration cmake --build "$dir" --target build.ninja
fi

# name|default or explicit|build target|executable|seed directories (comma-separated)
mapfile -t all < <(grep -v '^$' "$dir/fuzz-targets.txt")
short_name() { sed -E 's/^qn_[a-z]+_(.*)_fuzz$/\1/' <<<"$1"; }

chosen=()
if [ $# -eq 0 ]; then
  for line in "${all[@]}"; do
    [ "$(cut -d'|' -f2 <<<"$line")" = default ] && chosen+=("$line")
  done
else
  for want in "$@"; do
    found=""
    for line in "${all[@]}"; do
      name=$(cut -d'|' -f1 <<<"$line")
      if [ "$want" = "$name" ] || [ "$want" = "$(short_name "$name")" ]; then found=$line; fi
    done
    if [ -z "$found" ]; then
      echo "fuzz.sh: no fuzz target '$want'; there are:" >&2
      for line in "${all[@]}"; do echo "  $(short_name "$(cut -d'|' -f1 <<<"$line")")" >&2; done
      exit 2
    fi
    chosen+=("$found")
  done
fi

build_targets=()
for line in "${chosen[@]}"; do build_targets+=("$(cut -d'|' -f3 <<<"$line")"); done
quiet build cmake --build "$dir" -j "$max_jobs" --target "${build_targets[@]}"

# The checks' own settings, not whatever the calling shell had (test.sh sets abort_on_error).
unset ASAN_OPTIONS UBSAN_OPTIONS
export UBSAN_OPTIONS=print_stacktrace=1

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# run_one INDEX LINE: runs one target and leaves its summary line in $results/INDEX.
run_one() {
  local index=$1 line=$2
  local name exe seeds short corpus findings log
  name=$(cut -d'|' -f1 <<<"$line")
  exe=$(cut -d'|' -f4 <<<"$line")
  seeds=$(cut -d'|' -f5 <<<"$line")
  short=$(short_name "$name")
  corpus=$dir/fuzz-corpus/$short
  findings=$dir/fuzz-findings/$short
  log=$dir/fuzz-logs/$short.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local inputs=("$corpus")
  local IFS=,
  for s in $seeds; do [ -d "$s" ] && inputs+=("$s"); done
  unset IFS

  local rc=0
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${inputs[@]}" >"$log" 2>&1 || rc=$?

  # The last status line's figures; a run stopped by a finding may have printed none.
  local execs cov corp
  execs=$(sed -nE 's/^stat::number_(of_)?executed_units: *([0-9]+).*/\2/p' "$log" | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' "$log" | tail -1)
  corp=$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' "$log" | tail -1)
  local summary="$short: ${execs:-?} executions, coverage ${cov:-?}, corpus ${corp:-?} inputs"
  if [ $rc -eq 0 ]; then
    echo "$summary, no finding" >"$results/$index"
  else
    local what saved
    what=$(sed -nE 's/^SUMMARY: (.*)/\1/p' "$log" | head -1)
    [ -n "$what" ] || what=$(sed -nE 's/.*ERROR: (.*)/\1/p' "$log" | head -1)
    saved=$(sed -nE 's/.*Test unit written to (.*)/\1/p' "$log" | head -1)
    echo "$summary, FINDING: ${what:-exit code $rc} (input: ${saved:-not saved}; log: $log)" >"$results/$index"
    touch "$results/finding"
  fi
}

index=0
for line in "${chosen[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$index" "$line" &
  index=$((index + 1))
done
wait

for ((i = 0; i < index; i++)); do cat "$results/$i"; done
[ ! -e "$results/finding" ]
