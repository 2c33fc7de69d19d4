#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then configures and builds one tree. Sourced by
# run.sh and test.sh too, it only defines what they call.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

QN_SETUP_USAGE="usage: ./setup.sh [--sanitize]
Installs the Debian packages that building, playing and testing need and are missing
(through apt-get, with sudo when not root), then configures and builds every target (the
game, the tests and the benchmarks) in build/, and fails when a compile printed a warning.
  --sanitize  the same in build-sanitize/, a Debug tree under AddressSanitizer and UBSan
  --help      print this and do nothing else
./run.sh builds only the game, in the same build/; ./test.sh also runs the tests."

# What building and playing the game needs.
QN_PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libepoxy-dev libimgui-dev nlohmann-json3-dev
  zlib1g-dev libspng-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-nice libnice-dev libsoup-3.0-dev libglib2.0-dev glib-networking
  ccache
)
# What only the tests, benchmarks and fuzzing need, on top of the above.
QN_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # test-only oracles and tools
  clang libssl-dev libpng-dev python3 zip cc65 pngcheck netpbm xvfb xauth x11-apps xdotool
  # the netplay transport's outside oracle: a WebRTC stack and a WebSocket server not ours
  python3-aiortc python3-websockets
  # libFuzzer and clang's sanitizer runtimes for ./fuzz.sh (only recommended by clang)
  libclang-rt-14-dev
)

# qn_install_packages PACKAGE...: installs those of the packages that are missing.
qn_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qn_cmake ARGS...: cmake configuring a tree. CMake learns where the system's libraries are
# by reading the compiler's link line as shell words, and that line names a file in the
# temporary directory: a quote in TMPDIR's path leaves the line unread and every library
# unfound ("Could NOT find ZLIB"), for good in that tree. Such a TMPDIR is left out of the
# configure, which then goes as if TMPDIR were not set (the tests' scratch directory, drawn
# there, too); the compiles and the game still have it.
qn_cmake() {
  if [[ "${TMPDIR:-}" == *[\'\"]* ]]; then
    echo "setup: TMPDIR ($TMPDIR) holds a quote, which CMake's check of the compiler cannot read; configuring as if TMPDIR were not set" >&2
    env -u TMPDIR cmake "$@"
  else
    cmake "$@"
  fi
}

# qn_configure DIR BUILD_TYPE [extra cmake args...]: configures DIR the first time, and
# applies the extra arguments to an existing tree. A tree without build.ninja was never
# configured whole: it is configured afresh, since what a failed configure cached (the
# compiler's facts, libraries not found) would fail it again.
qn_configure() {
  local dir=$1 type=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    qn_cmake -S . -B "$dir" --fresh -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
  elif [ $# -gt 0 ]; then
    qn_cmake "$dir" "$@" >/dev/null
  fi
}

# qn_check_warnings DIR: fails when a compile in DIR printed a warning. Every compile keeps
# what it warned beside its object file (cmake/keep_warnings.sh), whichever command built
# it, so a warning from a player's build is still seen here. Only the objects that DIR's
# build.ninja makes count: an object left behind by a source that moved or went away keeps
# its warnings, which no build clears again, and so do the trees that other build files
# make inside DIR (the fuzz build's own).
qn_check_warnings() {
  local dir=$1 outputs kept
  if ! outputs=$(ninja -C "$dir" -t targets all 2>&1); then
    echo "setup: cannot list what $dir builds: $outputs" >&2
    return 1
  fi
  kept=$(find "$dir" -name '*.warnings' -printf '%P\n' | sort |
         awk 'NR == FNR { sub(/: [^ ]*$/, ""); built[$0] = 1; next }
              { object = $0; sub(/\.warnings$/, "", object); if (object in built) print }' \
             <(printf '%s\n' "$outputs") -)
  [ -z "$kept" ] && return 0
  while read -r f; do cat "$dir/$f"; done <<<"$kept" >&2
  echo "setup: $(wc -l <<<"$kept") compile(s) in $dir printed warnings (above); warnings fail the tests" >&2
  return 1
}

# qn_setup [--sanitize] [extra cmake args...]: the test tree, where everything is built and a
# compiler warning is an error.
qn_setup() {
  qn_install_packages "${QN_PLAY_PACKAGES[@]}" "${QN_TEST_PACKAGES[@]}"
  local dir=build
  if [ "${1:-}" = "--sanitize" ]; then
    shift
    dir=build-sanitize
    qn_configure "$dir" Debug -DQN_SANITIZE=ON -DQN_BUILD_TESTS=ON -DQN_BUILD_BENCH=ON "$@"
  else
    qn_configure "$dir" Release -DQN_BUILD_TESTS=ON -DQN_BUILD_BENCH=ON "$@"
  fi
  cmake --build "$dir" -j "$(nproc)"
  qn_check_warnings "$dir"
}

# The player's build: what playing needs, and the game alone. It shares build/ with the
# tests (the same compile lines, so neither rebuilds what the other built) and goes on past
# a warning, which a newer compiler than the project's may print.
qn_setup_play() {
  qn_install_packages "${QN_PLAY_PACKAGES[@]}"
  # A tree the tests set up keeps its tests; a new one gets none.
  [ -f build/build.ninja ] || qn_configure build Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF
  cmake --build build -j "$(nproc)" --target qn-native
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  for arg in "$@"; do
    case "$arg" in --help | -h) echo "$QN_SETUP_USAGE"; exit 0 ;; esac
  done
  case "$*" in
    "" | --sanitize) qn_setup "$@" ;;
    *) printf 'setup: unknown option "%s"\n%s\n' "$*" "$QN_SETUP_USAGE" >&2; exit 2 ;;
  esac
fi
