#!/usr/bin/env bash
# Builds the program (installing what is missing) and starts it. The program works in its
# folder ~/.local/share/korvane (created when missing); options go to it (korvane --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
exec "$root/build/korvane" "$@"
