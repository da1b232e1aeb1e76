#!/bin/sh
# Installs the built program into a temporary folder and checks what a Debian desktop needs
# of it: the files in their places, the menu entry and the AppStream metadata valid, the
# manual page without warnings, --version and --help answered without a display.
# Usage: check_install.sh BUILD_DIR VERSION
set -eu
build="$1"
version="$2"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/korvane-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in \
  bin/korvane \
  share/applications/org.korvane.Korvane.desktop \
  share/metainfo/org.korvane.Korvane.metainfo.xml \
  share/icons/hicolor/scalable/apps/korvane.svg \
  share/icons/hicolor/16x16/apps/korvane.png \
  share/icons/hicolor/24x24/apps/korvane.png \
  share/icons/hicolor/32x32/apps/korvane.png \
  share/icons/hicolor/48x48/apps/korvane.png \
  share/icons/hicolor/64x64/apps/korvane.png \
  share/icons/hicolor/128x128/apps/korvane.png \
  share/icons/hicolor/256x256/apps/korvane.png \
  share/man/man1/korvane.1.gz \
  share/doc/korvane/copyright \
  share/doc/korvane/changelog.gz; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
[ -x "$prefix/bin/korvane" ] || fail "bin/korvane is not executable"

# Each PNG is as large as the folder it is in says.
for png in "$prefix"/share/icons/hicolor/*x*/apps/korvane.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  width=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$width" = "$size" ] || fail "$png is $width, not $size"
done

desktop-file-validate "$prefix/share/applications/org.korvane.Korvane.desktop" ||
  fail "desktop-file-validate"
grep -qx 'Name=机关单位Korvane' "$prefix/share/applications/org.korvane.Korvane.desktop" ||
  fail "the menu entry's name"
# The metadata alone and together with the menu entry and the icon it points at.
appstreamcli validate --no-net "$prefix/share/metainfo/org.korvane.Korvane.metainfo.xml" ||
  fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 \
  "$prefix/share/man/man1/korvane.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the manual page: $warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/korvane.1.gz" 2>/dev/null |
  grep -q 'peizi.ini' || fail "the manual page does not name peizi.ini"

# Answered before Qt looks for a display: none is given here.
out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/korvane" --version)"
[ "$out" = "korvane $version" ] || fail "--version said: $out"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/korvane" --help)"
for part in '--folder DIR' '--version' '~/.local/share/korvane'; do
  case "$out" in *"$part"*) ;; *) fail "--help does not mention $part" ;; esac
done
# An option the program does not know is refused with the program's own message, display or
# not, and once Qt has taken its own out.
code=0
err="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/korvane" --bogus 2>&1 >/dev/null)" ||
  code=$?
[ "$code" = 2 ] || fail "--bogus without a display ended with code $code, not 2"
case "$err" in "korvane: unknown argument: --bogus"*) ;; *) fail "--bogus said: $err" ;; esac
code=0
QT_QPA_PLATFORM=offscreen "$prefix/bin/korvane" --no-such-option 2>/dev/null || code=$?
[ "$code" = 2 ] || fail "an unknown option ended with code $code, not 2"
echo "install: files, menu entry, metadata, manual page, --version and --help checked"
