#!/usr/bin/env bash
# Installs what building and testing Zepboard needs, on Debian, when missing.
# Runs apt-get only when a package is absent; needs root (or sudo) then.
set -euo pipefail

packages=(cmake ninja-build g++ make pkg-config libncurses-dev libgtest-dev
          libgmock-dev libbenchmark-dev libvterm-dev python3 clang-14 libclang-rt-14-dev
          clang-format-14 libssl-dev binkd telnet fonts-dejavu-core rsh-redone-client)
if [ "${ZEP_SETUP_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${ZEP_SETUP_EXTRA})
fi

# npm fetches the browser door's terminal (below); Debian's when none is here.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The browser door's terminal comes from npm, pinned by web/package-lock.json.
web_page() {
  if [ ! -f "$(dirname "$0")/../web/node_modules/@xterm/xterm/lib/xterm.js" ] && command -v npm >/dev/null; then
    echo "setup: npm ci in web/ (the browser door's terminal, as web/package-lock.json pins it)"
    (cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}
if [ ${#missing[@]} -eq 0 ] && command -v npm >/dev/null; then
  web_page
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
web_page
