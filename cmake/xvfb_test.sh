#!/usr/bin/env bash
# Runs a test program that opens windows under a private X server (Xvfb, one 1280x800
# 24-bit screen) with SDL's dummy audio driver. Listing the tests needs no server. Without
# Xvfb the test is skipped (exit code 77) with a line saying why; setup.sh installs it.
#
# The server picks a free display number itself and reports it (-displayfd), so tests that
# ctest runs in parallel never race for the same number as `xvfb-run -a` can. It serves every
# client the test starts, one after another, as it was (-noreset): a server that resets when
# its last client leaves refuses a client that arrives meanwhile and drops what the clients
# before set (cmake/xvfb_server_test.py).
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed (Debian package xvfb); the windowed tests need an X server"
  exit 77
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not report its display within 10 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
export SDL_AUDIODRIVER=dummy
# Sanitizer builds: the leak check is off here. Mesa's software rasteriser allocates from
# code it compiles at run time, and D-Bus keeps its session connection until exit; neither
# stack can be told from a leak of ours. The address and undefined-behaviour checks stay on,
# and the non-windowed tests keep the leak check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER XAUTHORITY
"$@"
