#!/usr/bin/env bash
# Builds the program (installing what is missing) and starts it. The program works in its
# folder ~/.local/share/korvane (created when missing); options go to it (korvane --help).
# KORVANE_BUILD_DIR names another build folder than build/ (the test suite's own, say).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${KORVANE_BUILD_DIR:-$root/build}"
exec "$build/src/korvane" "$@"
