#!/usr/bin/env bash
# The release archives tried as a sysop tries them, from builds make test has
# made already (no build of its own: the archives hold those variants'
# programs, stripped, which are built with make test's options rather than
# make release's, and the packing, the unpacking, the manifest and a session
# on each platform are what is checked):
#
#   Linux x86-64   from the normal build, played directly, then upgraded over
#                  the played and edited game and played again (and on both
#                  Linux platforms the game server refuses to start from the
#                  sample zep-server.cfg shipped, mode 600, until it is filled
#                  in; filled in, the upgrade keeps it)
#   Linux ARM64    from build/arm, played under qemu-user
#   Windows 32-bit from build/windows, played under wine
#
# Usage: scripts/release-check.sh RELEASE_BUILD [PLATFORM...]
#   PLATFORM: linux-x86_64, linux-arm64, windows-x86 (default: all three)
# Exit 1 when an archive cannot be made or a session fails; the archives and
# each platform's log are in build/release-check/.
set -uo pipefail
cd "$(dirname "$0")/.."

release=${1:?usage: scripts/release-check.sh RELEASE_BUILD [PLATFORM...]}
shift
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(linux-x86_64 linux-arm64 windows-x86)
out=build/release-check
rm -rf "$out"
mkdir -p "$out"

specs=()
for p in "${platforms[@]}"; do
  case $p in
    linux-x86_64) specs+=("$p=$release/gamedir") ;;
    linux-arm64) specs+=("$p=build/arm/gamedir") ;;
    windows-x86) specs+=("$p=build/windows/gamedir") ;;
  esac
done
if ! scripts/release.sh "$out/dist" "${specs[@]}" >"$out/release.log" 2>&1; then
  echo "release-check: the archives could not be made:"
  tail -n 20 "$out/release.log"
  exit 1
fi
if ! (cd "$out/dist" && sha256sum --quiet -c SHA256SUMS); then
  echo "release-check: SHA256SUMS does not match the archives"
  exit 1
fi
version=$(head -n 1 VERSION | tr -d '[:space:]')

# The three sessions side by side: each mostly waits on its program.
pids=()
for p in "${platforms[@]}"; do
  case $p in
    linux-x86_64)
      tests/release/play_archive.py --upgrade "$out/dist/zepboard-$version-$p.tar.gz" \
        >"$out/$p.log" 2>&1 &
      ;;
    linux-arm64)
      tests/release/play_archive.py "$out/dist/zepboard-$version-$p.tar.gz" \
        qemu-aarch64 -L /usr/aarch64-linux-gnu >"$out/$p.log" 2>&1 &
      ;;
    windows-x86)
      tests/release/play_archive.py "$out/dist/zepboard-$version-$p.zip" \
        "$PWD/build/windows/wine-run" >"$out/$p.log" 2>&1 &
      ;;
  esac
  pids+=($!)
done
status=0
for i in "${!platforms[@]}"; do
  p=${platforms[$i]}
  if wait "${pids[$i]}"; then
    echo "release-check: $p: the archive unpacks into an empty folder and plays a session" \
      "($(grep -c '^ok' "$out/$p.log") checks)"
  else
    echo "release-check: $p: FAILED (the whole log is in $out/$p.log):"
    grep -E '^FAIL|Traceback|Error' -A2 "$out/$p.log" | head -n 30
    status=1
  fi
done
exit $status
