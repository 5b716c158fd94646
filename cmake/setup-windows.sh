#!/usr/bin/env bash
# Installs what the Windows build needs, on Debian, when missing: the 32-bit
# MinGW-w64 cross compiler (its -posix variant, whose standard library has
# threads), GoogleTest's sources, and wine with its 32-bit part to run the
# programs and tests. Runs apt-get only when something is absent.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages=(cmake ninja-build make g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix googletest wine)
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
installed wine32:i386 || missing+=(wine32:i386)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-windows: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
# apt-get's exit status counts; its lines for each package show as it goes.
$sudo apt-get install -y -q "${missing[@]}" > >(grep --line-buffered -E "^(Unpacking|Setting up) ")
