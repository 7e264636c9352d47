#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a clean folder tree and checks
# that it holds the program and the command line, a valid launcher entry and the icon, that it declares its
# dependencies, and that the unpacked program starts with its window.
# Usage: package-check.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/vantrel_*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends" || { echo "the package does not declare Qt"; exit 1; }
grep -q 'libopenmpt0' <<<"$depends" || { echo "the package does not declare libopenmpt"; exit 1; }
grep -q 'libqt6multimedia6' <<<"$depends" || { echo "the package does not declare Qt Multimedia"; exit 1; }
grep -q 'liblua5.3-0' <<<"$depends" || { echo "the package does not declare Lua 5.3"; exit 1; }
grep -q 'libxmp4' <<<"$depends" || { echo "the package does not declare libxmp"; exit 1; }

dpkg -x "$deb" "$work/root"
test -x "$work/root/usr/bin/vantrel" || { echo "no usr/bin/vantrel"; exit 1; }
"$work/root/usr/bin/vantrel-cli" --version | grep -q '^vantrel-cli ' || { echo "usr/bin/vantrel-cli does not run"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/vantrel.desktop"
test -s "$work/root/usr/share/icons/hicolor/scalable/apps/vantrel.svg" || { echo "no icon"; exit 1; }
grep -q '^Icon=vantrel$' "$work/root/usr/share/applications/vantrel.desktop"

bash "$here/window-check.sh" "$work/root/usr/bin/vantrel"
echo "package check passed"
