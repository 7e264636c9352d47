#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vantrel need, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libopenmpt-dev libxmp-dev liblua5.3-dev
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libgtest-dev libbenchmark-dev
  fonts-liberation
  xvfb xdotool imagemagick
  dpkg-dev desktop-file-utils
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
