#!/usr/bin/env bash
# Builds the sample product's installer image: a disk image holding "Corvane Sample.pkg",
# whose payload is the application bundle of the given version.
#
#   demo/make-sample-installer.sh PRODUCT_PROGRAM VERSION OUTPUT.dmg
#
# PRODUCT_PROGRAM is the built sample product of that version (build/demo/sample_product_*).
# A package is a tar archive of its payload, paths relative to the volume's root, as the
# package-installer stand-in reads it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 3 ]; then
  echo "usage: $0 PRODUCT_PROGRAM VERSION OUTPUT.dmg" >&2
  exit 2
fi
program="$1"
version="$2"
output="$3"

stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
demo/make-sample-bundle.sh "$program" "$version" "$stage/payload"
tar -C "$stage/payload" -cf "$stage/Corvane Sample.pkg" .
VOLUME_NAME="Corvane Sample $version" scripts/make-sample-image.sh "$output" "$stage/Corvane Sample.pkg"
