#!/usr/bin/env bash
# Builds the program (installing what is missing) and starts it in its working folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
folder="${HOME}/.local/share/korvane"
mkdir -p "$folder"
cd "$folder"
exec "$root/build/korvane"
