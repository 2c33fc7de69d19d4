#!/usr/bin/env bash
# Runs a test program that opens windows under a private X server (Xvfb, 1280x800, 24-bit)
# with SDL's dummy audio driver. Listing the tests needs no server. Without xvfb-run the
# test is skipped (exit code 77) with a line saying why; setup.sh installs it.
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (the xvfb package); windowed tests need an X server"
  exit 77
fi
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
# Servers started at the same moment by parallel tests may pick the same display number;
# the loser fails to start and is tried again.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@" 2> >(tee "$log" >&2)
  rc=$?
  wait
  if [ "$rc" -ne 0 ] && grep -q "Xvfb failed to start" "$log"; then
    sleep "0.$((RANDOM % 9 + 1))"
    continue
  fi
  exit "$rc"
done
exit "$rc"
