#!/bin/sh
# source-date-epoch.sh [FILE]: the time stamp, in seconds since 1970, of
# every file that a package, zip or release writes:
#   1. SOURCE_DATE_EPOCH where it is exported (a packager's choice is never
#      overwritten);
#   2. otherwise the last commit's time of this tree's own git repository;
#   3. otherwise (a source tarball unpacked, even inside another repository,
#      whose commits are not this tree's) one line on standard error and
#      status 1.
# Prints it, or with FILE writes it there when FILE does not already hold it
# (so the build packs again only when it changes).
#
# source-date-epoch.sh --checkout: status 0 when this tree is the top of a
# git repository of its own, 1 otherwise; prints nothing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd -P)

own_checkout() {
  top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) || return 1
  [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$root" ]
}

if [ "${1:-}" = --checkout ]; then
  own_checkout
  exit
fi

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  case $SOURCE_DATE_EPOCH in
    *[!0-9]*)
      echo "SOURCE_DATE_EPOCH ($SOURCE_DATE_EPOCH) is not a whole number of seconds since 1970" >&2
      exit 1 ;;
  esac
  epoch=$SOURCE_DATE_EPOCH
elif own_checkout && epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
  :
else
  echo "SOURCE_DATE_EPOCH is not set and $root is not a git checkout of its own with a commit:" \
       "export SOURCE_DATE_EPOCH=<the release's commit time> (a source tarball's files carry it: stat -c %Y $root/CMakeLists.txt)" >&2
  exit 1
fi

if [ $# -eq 0 ]; then
  echo "$epoch"
elif [ "$(cat "$1" 2>/dev/null || true)" != "$epoch" ]; then
  echo "$epoch" >"$1.new"
  mv "$1.new" "$1"
fi
