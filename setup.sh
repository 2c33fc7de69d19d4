#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then configures and builds one tree.
# Usage: ./setup.sh [--sanitize]   (sourced by run.sh and test.sh too)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

QN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libimgui-dev nlohmann-json3-dev
  libpng-dev zlib1g-dev libspng-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-nice libnice-dev libsoup-3.0-dev libglib2.0-dev glib-networking
  ccache
  # test-only oracles and tools
  clang libssl-dev python3 zip cc65 pngcheck netpbm xvfb xauth x11-apps xdotool
  # the netplay transport's outside oracle: a WebRTC stack and a WebSocket server not ours
  python3-aiortc python3-websockets
  # libFuzzer and clang's sanitizer runtimes for ./fuzz.sh (only recommended by clang)
  libclang-rt-14-dev
)

qn_install_packages() {
  local missing=()
  for p in "${QN_PACKAGES[@]}"; do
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

# qn_build DIR BUILD_TYPE [extra cmake args...]
qn_build() {
  local dir=$1 type=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
  else
    cmake "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)"
}

qn_setup() {
  qn_install_packages
  if [ "${1:-}" = "--sanitize" ]; then
    qn_build build-sanitize Debug -DQN_SANITIZE=ON -DQN_WERROR=ON
  else
    # run.sh and test.sh share build/ and so one set of flags: a different -Werror would
    # make each rebuild everything the other built.
    qn_build build Release -DQN_WERROR="${QN_WERROR:-ON}"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  qn_setup "$@"
fi
