#!/usr/bin/env bash
# Sets up, builds and starts qn-native with the given options, e.g. ./run.sh --rom PATH
set -euo pipefail
cd "$(dirname "$0")"
source ./setup.sh
qn_setup >&2
exec ./build/qn-native/qn-native "$@"
