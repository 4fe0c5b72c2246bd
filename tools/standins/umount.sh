#!/bin/sh
# Stand-in for umount on systems without the macOS disk-image tool, paired with the
# hdiutil stand-in beside it:
#
#   umount [-f] DIR
#
# detaches DIR when the hdiutil stand-in attached it (recorded in
# PARENT/.hdiutil-attached/NAME): DIR and the record are removed. Anything else is left
# alone with the message "not currently mounted" and exit status 1; 2 for a command line
# it does not know.
set -u

usage() {
    echo "usage: umount [-f] DIR" >&2
    exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = "-f" ]; then
    shift
fi
[ $# -eq 1 ] || usage
case "$1" in
    -*) usage ;;
esac
mountpoint="$1"

parent=$(dirname -- "$mountpoint")
name=$(basename -- "$mountpoint")
record="$parent/.hdiutil-attached/$name"
if [ ! -f "$record" ] || [ -L "$mountpoint" ] || [ ! -d "$mountpoint" ]; then
    echo "umount: $mountpoint: not currently mounted" >&2
    exit 1
fi
rm -rf -- "$mountpoint" || { echo "umount: $mountpoint: cannot remove" >&2; exit 1; }
rm -f -- "$record"
rmdir -- "$parent/.hdiutil-attached" 2>/dev/null
exit 0
