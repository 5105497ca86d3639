#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, if missing:
# the host C++ compiler (the export tool is also built natively),
# the MinGW-w64 cross compiler (posix threads), CMake, GoogleTest's sources,
# Wine (64-bit), Xvfb, xdotool, x11-utils, ImageMagick, the Liberation fonts,
# Python 3 (standard library only, for the automated participant),
# Chromium (the export's report.html is checked in it, headless) and
# OpenSSL's libcrypto (the native export's SHA-256), and Node.js with npm
# (the export's datapackage.json is checked with a Frictionless validator
# from npm).
set -euo pipefail

packages=(
  g++ g++-mingw-w64-x86-64-posix cmake make googletest
  wine wine64 xvfb xdotool x11-utils imagemagick fonts-liberation python3 chromium libssl-dev nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some Node.js packages carry npm themselves.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
