#!/usr/bin/env bash
# Builds the Debian package of the program (build-package/korvane_<version>_<arch>.deb) and
# checks it with lintian. Install it with: sudo apt install ./build-package/korvane_*.deb
# The build uses Debian's own compiler and linker hardening flags (dpkg-buildflags). It builds
# only what the package holds (no tests, no benchmarks), in build-package/ alone: the
# development tree's build/ is neither built nor read, wherever it came from.
# KORVANE_JOBS sets how many compilers run at once (default: the build tool's own choice).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-package"
"$root/scripts/setup.sh" --packages-only >/dev/null # the packages the program builds with

# A build folder configured for another source tree (copied or moved here) is made anew.
if [[ -f "$build/CMakeCache.txt" ]] &&
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

if ! command -v lintian >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    lintian dpkg-dev
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DKORVANE_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
jobs=()
[[ -n ${KORVANE_JOBS:-} ]] && jobs=(-j "$KORVANE_JOBS")
cmake --build "$build" "${jobs[@]}"
rm -f "$build"/korvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/korvane_*.deb)"
echo "$deb"
lintian --info "$deb" || true
# lintian ends with an error code when it finds an error.
lintian "$deb" >/dev/null
