#!/usr/bin/env bash
# Installs what playing needs, builds the game alone and starts qn-native with the given
# options, e.g. ./run.sh --rom PATH
set -euo pipefail
cd "$(dirname "$0")"
source ./setup.sh
qn_setup_play >&2
exec ./build/qn-native/qn-native "$@"
