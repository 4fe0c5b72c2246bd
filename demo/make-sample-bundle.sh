#!/usr/bin/env bash
# Lays out the sample product's application bundle under ROOT, as it sits on a system
# volume: ROOT/Applications/Corvane Sample.app/Contents/{Info.plist,MacOS/Corvane Sample}.
#
#   demo/make-sample-bundle.sh PRODUCT_PROGRAM VERSION ROOT
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PRODUCT_PROGRAM VERSION ROOT" >&2
  exit 2
fi
program="$1"
version="$2"
contents="$3/Applications/Corvane Sample.app/Contents"

mkdir -p "$contents/MacOS"
cp -- "$program" "$contents/MacOS/Corvane Sample"
chmod 755 "$contents/MacOS/Corvane Sample"
cat >"$contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.corvane.sample</string>
  <key>CFBundleName</key>
  <string>Corvane Sample</string>
  <key>CFBundleExecutable</key>
  <string>Corvane Sample</string>
  <key>CFBundleShortVersionString</key>
  <string>$version</string>
  <key>CFBundleVersion</key>
  <string>$version</string>
</dict>
</plist>
PLIST
