#!/usr/bin/env bash
# Speed of this tree against an older commit, measured side by side.
#
#   bench/compare.sh OLD_COMMIT [RUNS]
#
# Builds OLD_COMMIT and the working tree in Release (benchmarks only, into build-compare/),
# then runs the benchmarks RUNS times (default 5), old and new alternately, so that both see
# the same load on a noisy machine. Prints each benchmark's median CPU time per iteration on
# both sides and the ratio old / new (above 1: this tree is faster).
#
# Both sides run this tree's frame and interpreter benchmark sources (bench/core_frame_bench.cpp,
# bench/core_cpu_bench.cpp), so benchmarks added there since OLD_COMMIT are measured on both;
# they use only what the testkit had then. QN_BENCH_FILTER replaces the default set (a
# Google Benchmark regular expression).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: bench/compare.sh OLD_COMMIT [RUNS]}
runs=${2:-5}
filter=${QN_BENCH_FILTER:-'^BM_(FrameBusy|FrameRenderingOff|FrameSplit|CpuGameBus)$'}
work=$root/build-compare

commit=$(git -C "$root" rev-parse --verify --quiet "$old^{commit}") || {
  echo "compare: no commit $old" >&2
  exit 1
}
mkdir -p "$work/runs"
# The old tree is unpacked again only for another commit, so that its build stays current.
if [ "$(cat "$work/old-src/.commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$work/old-src" "$work/old"
  mkdir -p "$work/old-src"
  git -C "$root" archive "$commit" | tar -x -C "$work/old-src"
  echo "$commit" >"$work/old-src/.commit"
fi
for f in core_frame_bench.cpp core_cpu_bench.cpp; do
  cmp -s "$root/bench/$f" "$work/old-src/bench/$f" || cp "$root/bench/$f" "$work/old-src/bench/"
done

build() {
  local src=$1 dir=$2 launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
  cmake --build "$dir" --target qn_bench >"$dir.log" 2>&1 || {
    tail -n 30 "$dir.log" >&2
    echo "compare: the build in $dir failed (whole log: $dir.log)" >&2
    exit 1
  }
}
echo "compare: building $old and the working tree"
build "$work/old-src" "$work/old"
build "$root" "$work/new"

rm -f "$work"/runs/*.json
for i in $(seq 1 "$runs"); do
  for side in old new; do
    "$work/$side/bench/qn_bench" --benchmark_filter="$filter" --benchmark_out="$work/runs/$side-$i.json" \
      --benchmark_out_format=json >/dev/null 2>"$work/runs/$side-$i.log"
  done
  echo "compare: run $i of $runs done"
done

python3 - "$work/runs" "$runs" <<'EOF'
import json, statistics, sys
from pathlib import Path

runs_dir, runs = Path(sys.argv[1]), int(sys.argv[2])
times = {"old": {}, "new": {}}
for side in times:
    for i in range(1, runs + 1):
        for b in json.loads((runs_dir / f"{side}-{i}.json").read_text())["benchmarks"]:
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            times[side].setdefault(b["name"], []).append(b["cpu_time"] * scale)
print(f"{'benchmark':<24}{'old (ns)':>14}{'new (ns)':>14}{'old/new':>10}")
for name in sorted(set(times["old"]) | set(times["new"])):
    o, n = times["old"].get(name), times["new"].get(name)
    if not o or not n:
        print(f"{name:<24}  only on the {'old' if o else 'new'} side")
        continue
    mo, mn = statistics.median(o), statistics.median(n)
    print(f"{name:<24}{mo:>14.1f}{mn:>14.1f}{mo / mn:>10.2f}")
EOF
