#!/usr/bin/env bash
# Makes release folders and archives from staged game folders.
#
#   scripts/release.sh OUT PLATFORM=GAMEDIR...          archives in OUT, and OUT/SHA256SUMS
#   scripts/release.sh --folder OUT PLATFORM=GAMEDIR    the release folder OUT alone (make
#                                                       play and make install use it)
#
# PLATFORM is linux-x86_64, linux-arm64 or windows-x86: it picks the strip
# tool and the archive (.tar.gz for Linux, .zip for Windows). Each archive
# holds one folder, zepboard-<VERSION>-<PLATFORM>/, a ready game folder: the
# programs (stripped), the screens, catalogues and message base, the sysop's
# documents (README.md, docs/), a zep-bbs.cfg with every setting commented
# out, on Linux the game server's sample zep-server.cfg (mode 600, its
# secrets placeholders the server refuses to start with), and zepboard.manifest: the SHA-256 of every shipped file, which
# `zep-config upgrade` goes by. Nothing the game writes as it is played is
# ever copied, even from a staged folder that was played in.
set -euo pipefail
cd "$(dirname "$0")/.."

folder_only=0
if [ "${1:-}" = "--folder" ]; then
  folder_only=1
  shift
fi
out=${1:?usage: scripts/release.sh [--folder] OUT PLATFORM=GAMEDIR...}
shift
[ $# -gt 0 ] || { echo "release: no PLATFORM=GAMEDIR given" >&2; exit 2; }
version=$(head -n 1 VERSION | tr -d '[:space:]')

# What a played game leaves in its folder (docs/game-data.md): never shipped.
game_written='^(scores\.dat|mail\.dat|bar\.dat|zepnews\.(asc|old)|zepboard\.(log|old)|zepscore\.[a-z]+|playing\.lck|league\.(cfg|dat)|.*\.jnl|.*\.new|zepboard\.manifest)$'

strip_tool() {
  case $1 in
    linux-x86_64) command -v strip ;;
    linux-arm64) command -v aarch64-linux-gnu-strip ;;
    windows-x86) command -v i686-w64-mingw32-strip ;;
    *) echo "release: unknown platform $1" >&2; return 1 ;;
  esac
}

# Fills folder $2 from staged game folder $3 for platform $1.
fill() {
  local platform=$1 dest=$2 stage=$3 strip name f
  strip=$(strip_tool "$platform") || { echo "release: no strip tool for $platform" >&2; exit 1; }
  [ -f "$stage/zep-scr.1" ] || { echo "release: $stage is no staged game folder" >&2; exit 1; }
  if [ "$platform" != windows-x86 ] && [ ! -f "$stage/web/xterm.js" ]; then
    echo "release: $stage has no browser door page (web/): run scripts/setup.sh (npm ci in web/)" >&2
    exit 1
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  for f in "$stage"/*; do
    name=$(basename "$f")
    [[ $name =~ $game_written ]] && continue
    [ "$name" = nodes ] || [ "$name" = backup ] || [ "$name" = wineprefix ] && continue
    cp -R "$f" "$dest/"
  done
  for f in "$dest"/*; do
    [ -f "$f" ] || continue
    case $f in
      *.exe) "$strip" --strip-unneeded "$f" ;;
      *) if [ -x "$f" ]; then "$strip" --strip-unneeded "$f"; fi ;;
    esac
  done
  cp README.md "$dest/README.md"
  mkdir -p "$dest/docs"
  cp -R docs/*.md docs/bbs docs/systemd "$dest/docs/"
  rm -f "$dest/docs/DESIGN.md"  # the developers', not the sysop's
  cp assets/zep-bbs.cfg "$dest/zep-bbs.cfg"
  if [ "$platform" != windows-x86 ]; then
    # The game server's sample (Linux only, as the server is): owner-only,
    # as the server wants the file that will hold the boards' secrets.
    install -m 600 assets/zep-server.cfg "$dest/zep-server.cfg"
  fi
  if [ "$platform" = windows-x86 ]; then
    # Windows' editors want CR LF in the files a sysop reads and edits.
    for f in "$dest/zep-bbs.cfg" "$dest/README.md" "$dest"/docs/*.md "$dest"/docs/bbs/*.md; do
      sed -i 's/\r*$/\r/' "$f"
    done
  fi
  (cd "$dest" && find . -type f ! -name "zepboard.manifest*" | sed 's|^\./||' | LC_ALL=C sort |
     while read -r name; do sha256sum "$name"; done) >"$dest/zepboard.manifest.tmp"
  mv "$dest/zepboard.manifest.tmp" "$dest/zepboard.manifest"
}

if [ $folder_only -eq 1 ]; then
  [ $# -eq 1 ] || { echo "release: --folder takes one PLATFORM=GAMEDIR" >&2; exit 2; }
  fill "${1%%=*}" "$out" "${1#*=}"
  exit 0
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archives=()
for spec in "$@"; do
  platform=${spec%%=*}
  stage=${spec#*=}
  base=zepboard-$version-$platform
  fill "$platform" "$work/$base" "$stage"
  case $platform in
    windows-x86)
      archive=$base.zip
      rm -f "$out/$archive"
      (cd "$work" && python3 - "$base" "$out/$archive" <<'PY'
import os, sys, zipfile
base, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(base):
        dirs.sort()
        for f in sorted(files):
            z.write(os.path.join(root, f))
PY
      ) ;;
    *)
      archive=$base.tar.gz
      tar -C "$work" --owner=0 --group=0 --sort=name -czf "$out/$archive" "$base" ;;
  esac
  archives+=("$archive")
  echo "release: $out/$archive"
done
(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS)
echo "release: $out/SHA256SUMS"
