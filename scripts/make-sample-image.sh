#!/usr/bin/env bash
# Makes a disk image that the hdiutil stand-in (tools/standins/hdiutil.sh) attaches: an
# ISO 9660 / HFS+ hybrid, the kind of image a maker can ship to macOS as well.
#
#   scripts/make-sample-image.sh OUTPUT.dmg [PATH...]
#
# Every PATH (a file or a folder) goes to the top level of the image under its own name.
# Without PATH the image holds a sample package "Setup.pkg" and "Read Me.txt". The
# volume name is $VOLUME_NAME (default "Corvane"). Needs xorriso.
set -euo pipefail

if [ $# -lt 1 ] || [ "${1:0:1}" = "-" ]; then
  echo "usage: $0 OUTPUT.dmg [PATH...]" >&2
  exit 2
fi
output="$1"
shift
command -v xorriso >/dev/null || { echo "$0: xorriso is not installed" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
mkdir "$stage/top"
if [ $# -eq 0 ]; then
  printf 'Corvane sample package\n' >"$stage/top/Setup.pkg"
  printf 'Double-click Setup.pkg to install.\n' >"$stage/top/Read Me.txt"
else
  for path in "$@"; do
    cp -R -- "$path" "$stage/top/"
  done
fi

rm -f -- "$output"
if ! xorriso -as mkisofs -quiet -R -J -hfsplus -V "${VOLUME_NAME:-Corvane}" -o "$output" "$stage/top" \
    2>"$stage/xorriso.log"; then
  cat "$stage/xorriso.log" >&2
  exit 1
fi
