#!/usr/bin/env bash
# Installs the Debian packages the program needs (only those missing), then configures
# and builds it in build/. Safe to run again: it only installs and rebuilds what changed.
# With --packages-only it installs the packages and stops (scripts/package.sh builds in a
# folder of its own).
# Usage: setup.sh [--packages-only]
set -euo pipefail
packages_only=0
[[ ${1:-} == --packages-only ]] && packages_only=1
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libgl-dev
  libsqlite3-dev libsodium-dev libsimpleini-dev libuchardet-dev
  libbenchmark-dev xvfb xauth python3-xlib fonts-noto-cjk fonts-arphic-uming openbox qt6-translations-l10n
  clang libclang-rt-14-dev
  desktop-file-utils appstream man-db
  libxlsxwriter-dev poppler-utils python3-openpyxl
  libzip-dev libfreexl-dev python3-xlwt
  libpq-dev postgresql-15
  libtesseract-dev libleptonica-dev tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr
  libpoppler-qt6-dev libtiff-dev libsane-dev libsane1 sane-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

((packages_only)) && exit 0

# KORVANE_BUILD_DIR names another build folder than build/. A folder configured before keeps
# its settings unless KORVANE_BUILD_TYPE asks for a build type: the build itself configures
# again when a CMakeLists.txt changed.
build=${KORVANE_BUILD_DIR:-build}
if [[ ! -f "$build/CMakeCache.txt" || -n ${KORVANE_BUILD_TYPE:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KORVANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build"
