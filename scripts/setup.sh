#!/usr/bin/env bash
# Installs what building (and testing) Zepboard needs, on Debian, when missing.
#
#   scripts/setup.sh          everything make test needs
#   scripts/setup.sh --game   only what building the game needs (make play,
#                             make install)
#
# Runs apt-get only when a package is absent; needs root (or sudo) then.
# It says which packages it installs, and apt-get's own lines show each one
# as it is unpacked and set up.
set -euo pipefail

# The game: compiler, build tools and the two libraries the programs link.
packages=(cmake ninja-build g++ make libncurses-dev libssl-dev)
if [ "${1:-}" != "--game" ]; then
  # The tests, benchmarks, fuzzing, format check, the league's mailer, the
  # clients the front ends are tested with, and the browser page's font.
  packages+=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev python3 clang-14
             libclang-rt-14-dev clang-format-14 binkd telnet rsh-redone-client fonts-dejavu-core)
fi
# npm fetches the browser door's terminal (below); Debian's when none is here.
if [ "${1:-}" != "--game" ] && ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [ "${ZEP_SETUP_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${ZEP_SETUP_EXTRA})
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The browser door's terminal and the browser test's driver come from npm,
# pinned by web/package-lock.json.
web_page() {
  [ "${1:-}" != "--game" ] || return 0
  local web
  web="$(dirname "$0")/../web"
  if [ ! -f "$web/node_modules/@xterm/xterm/lib/xterm.js" ] ||
     [ ! -d "$web/node_modules/playwright-core" ]; then
    echo "setup: npm ci in web/ (@xterm/xterm and playwright-core, as web/package-lock.json pins them)"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  web_page "${1:-}"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# apt-get's exit status counts; its lines for each package show as it goes.
$sudo apt-get install -y -q "${missing[@]}" > >(grep --line-buffered -E "^(Unpacking|Setting up) ")
web_page "${1:-}"
