#!/bin/sh
# Stand-in for the macOS disk-image tool, for systems that have none. It takes the same
# command line as the one the updater gives the real tool:
#
#   hdiutil attach [-verbose] IMAGE -mountpoint DIR
#
# and makes DIR hold the top-level content of IMAGE: an Apple disk image (UDIF .dmg with
# HFS+ or APFS) or an ISO image (for instance an ISO/HFS+ hybrid made by
# scripts/make-sample-image.sh). 7-Zip reads the image; nothing is mounted in the kernel,
# so no rights are needed. The attachment is recorded beside DIR, in
# PARENT/.hdiutil-attached/NAME, so that the umount stand-in detaches exactly what was
# attached here. Fails with a message on standard error and exit status 1 when the image
# is missing or unreadable, or when DIR exists; 2 for a command line it does not know.
set -u

usage() {
    echo "usage: hdiutil attach [-verbose] IMAGE -mountpoint DIR" >&2
    exit 2
}
fail() {
    echo "hdiutil: attach failed - $1" >&2
    exit 1
}

[ $# -ge 1 ] && [ "$1" = "attach" ] || usage
shift
verbose=0
image=""
mountpoint=""
while [ $# -gt 0 ]; do
    case "$1" in
        -verbose) verbose=1 ;;
        -mountpoint)
            [ $# -ge 2 ] || usage
            mountpoint="$2"
            shift ;;
        -*) usage ;;
        *)
            [ -z "$image" ] || usage
            image="$1" ;;
    esac
    shift
done
[ -n "$image" ] && [ -n "$mountpoint" ] || usage

[ -f "$image" ] || fail "No such file: $image"
[ -r "$image" ] || fail "Permission denied: $image"
if [ -e "$mountpoint" ] || [ -L "$mountpoint" ]; then
    fail "mount point exists: $mountpoint"
fi
command -v 7z >/dev/null 2>&1 || fail "7z is not installed (Debian package p7zip-full)"

parent=$(dirname -- "$mountpoint")
name=$(basename -- "$mountpoint")
[ -d "$parent" ] || fail "No such directory: $parent"
registry="$parent/.hdiutil-attached"

# 7-Zip names the innermost format it opened last ("Type = HFS" after "Type = Dmg").
listing=$(7z l -slt -- "$image" 2>&1) || fail "image not recognized: $image"
type=$(printf '%s\n' "$listing" | sed -n 's/^Type = //p' | tail -n 1)
[ -n "$type" ] || fail "image not recognized: $image"

stage=$(mktemp -d "$parent/.hdiutil-stage.XXXXXX") || fail "cannot create a folder in $parent"
trap 'rm -rf -- "$stage"' EXIT
out=$(7z x -y -bd -o"$stage/content" -- "$image" 2>&1)
status=$?
[ "$verbose" -eq 1 ] && printf '%s\n' "$out"
[ $status -le 1 ] || fail "cannot read $image (7z exit status $status)"
mkdir -p -- "$stage/content"

# HFS+ and APFS content comes out inside one folder named after the volume, next to
# folders of file system metadata in brackets; an ISO's comes out at the top.
root="$stage/content"
case "$type" in
    HFS|APFS)
        volume=""
        count=0
        for entry in "$stage/content"/* "$stage/content"/.[!.]*; do
            [ -e "$entry" ] || continue
            case "$(basename -- "$entry")" in
                \[*) continue ;;
            esac
            count=$((count + 1))
            volume="$entry"
        done
        if [ "$count" -eq 1 ] && [ -d "$volume" ]; then
            root="$volume"
        fi ;;
esac

# A rename within one folder: DIR appears complete or not at all.
mkdir -p -- "$registry" || fail "cannot record the attachment in $registry"
mv -T -- "$root" "$mountpoint" 2>/dev/null || fail "mount point exists: $mountpoint"
printf '%s\n' "$image" >"$registry/$name"
printf '/dev/disk-standin\t%s\t%s\n' "$type" "$mountpoint"
exit 0
