#!/bin/sh
# check-reproducible.sh [WORK_DIR]: builds the release of the last commit
# twice and compares the two dist/ folders byte for byte:
#   first   in a fresh clone in WORK_DIR (default: a new temporary folder),
#           as a maintainer makes a release;
#   second  from the first's source tarball, unpacked outside any repository
#           on another kind of file system (a tmpfs mounted for it as root,
#           /dev/shm otherwise, so files are listed in another order), with
#           SOURCE_DATE_EPOCH exported as a packager does, later, and with
#           another umask, time zone and locale.
# The second build has no repository, so no source tarball of its own: its
# SHA256SUMS must be the first's without the tarball's line, and the tarball
# is made again from another clone on the other file system and compared.
# On a difference, diffoscope shows it (its report also lands in
# WORK_DIR/diffoscope.txt) and the exit status is 1. WORK_DIR keeps the first
# clone; the second copy's file system is unmounted (or removed) at the end.
set -eu
if ! "$(dirname "$0")/source-date-epoch.sh" --checkout; then
  echo "check-reproducible.sh: $(cd "$(dirname "$0")/.." && pwd -P) is not a git checkout of its own; it builds a commit" >&2
  exit 1
fi
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$source" rev-parse HEAD)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kelvorn-reproducible.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
first=$work/first
rm -rf "$first"

elsewhere=$work/elsewhere
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$elsewhere"
  mount -t tmpfs -o size=16g,mode=0755 kelvorn-reproducible "$elsewhere"
  trap 'umount "$elsewhere"' EXIT
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  elsewhere=$(mktemp -d /dev/shm/kelvorn-reproducible.XXXXXX)
  trap 'rm -rf "$elsewhere"' EXIT
else
  mkdir -p "$elsewhere"
fi
first_fs=$(stat -f -c %T "$work")
second_fs=$(stat -f -c %T "$elsewhere")
if [ "$first_fs" = "$second_fs" ]; then
  echo "check-reproducible.sh: both copies would be on $first_fs; give a WORK_DIR on another file system" >&2
  exit 1
fi

git clone -q --no-checkout "$source" "$first"
git -C "$first" -c advice.detachedHead=false checkout -q "$commit"
echo "Building $commit in $first ($first_fs)"
start=$(date +%s)
(cd "$first" && tools/make-release.sh)
echo "First release built in $(( $(date +%s) - start )) s"

tarball=$(cd "$first/dist" && ls kelvorn-intro-*.tar.gz)
epoch=$(git -C "$first" log -1 --format=%ct)
second=$elsewhere/unpacked/${tarball%.tar.gz}
mkdir -p "$elsewhere/unpacked"
tar -xzf "$first/dist/$tarball" -C "$elsewhere/unpacked"
echo "Building $tarball in $second ($second_fs)"
(cd "$second" && umask 0002 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=$epoch tools/make-release.sh)

again=$elsewhere/clone
git clone -q --no-checkout "$source" "$again"
git -C "$again" -c advice.detachedHead=false checkout -q "$commit"
(cd "$again" && umask 0002 && TZ=Pacific/Auckland tools/make-source-tarball.sh "$elsewhere/tarball" "$commit" >/dev/null)

status=0
grep -v "  $tarball\$" "$first/dist/SHA256SUMS" >"$work/SHA256SUMS.expected"
if ! cmp -s "$work/SHA256SUMS.expected" "$second/dist/SHA256SUMS"; then
  echo "NOT reproducible: the release built from the source tarball differs from the clone's" >&2
  diffoscope --text "$work/diffoscope.txt" --exclude "$tarball" "$first/dist" "$second/dist" || true
  cat "$work/diffoscope.txt"
  status=1
fi
if ! cmp -s "$first/dist/$tarball" "$elsewhere/tarball/$tarball"; then
  echo "NOT reproducible: $tarball made twice from $commit differs" >&2
  diffoscope --text "$work/diffoscope-tarball.txt" "$first/dist/$tarball" "$elsewhere/tarball/$tarball" || true
  cat "$work/diffoscope-tarball.txt"
  status=1
fi
if [ "$status" = 0 ]; then
  echo "Reproducible: $(find "$first/dist" -type f | wc -l) files in dist/ are the same in both builds of $commit" \
       "($first_fs and $second_fs; the second from $tarball)"
fi
exit "$status"
