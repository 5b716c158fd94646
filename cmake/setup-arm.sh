#!/usr/bin/env bash
# Installs what the 64-bit ARM build needs, on Debian, when missing: the
# aarch64 cross compiler, qemu-user to run its programs and tests, and the
# arm64 libraries the build links (multiarch). Runs apt-get only when
# something is absent.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages=(g++-aarch64-linux-gnu qemu-user libncurses-dev:arm64 libgtest-dev:arm64
          libgmock-dev:arm64 libvterm-dev:arm64 libssl-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-arm: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
# apt-get's exit status counts; its lines for each package show as it goes.
$sudo apt-get install -y -q "${missing[@]}" > >(grep --line-buffered -E "^(Unpacking|Setting up) ")
