#!/bin/sh
# check-reproducible.sh [WORK_DIR]: builds the release of the last commit
# twice, in two fresh clones at different paths, one after the other (so at
# different times), the second with another umask, time zone and locale, and
# compares the two dist/ folders byte for byte. On a difference, diffoscope
# shows it (its report also lands in WORK_DIR/diffoscope.txt) and the exit
# status is 1. WORK_DIR (default: a new temporary folder) keeps the clones.
set -eu
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$source" rev-parse HEAD)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kelvorn-reproducible.XXXXXX")}
mkdir -p "$work"
first=$work/first
second=$work/elsewhere/second-clone
rm -rf "$first" "$second"

for clone in "$first" "$second"; do
  git clone -q --no-checkout "$source" "$clone"
  git -C "$clone" -c advice.detachedHead=false checkout -q "$commit"
done
echo "Building $commit in $first"
start=$(date +%s)
(cd "$first" && tools/make-release.sh)
echo "First release built in $(( $(date +%s) - start )) s"
echo "Building $commit in $second"
(cd "$second" && umask 0002 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 tools/make-release.sh)

if diff -r "$first/dist" "$second/dist" >/dev/null; then
  echo "Reproducible: $(find "$first/dist" -type f | wc -l) files in dist/ are the same in both builds of $commit"
  exit 0
fi
echo "NOT reproducible: the two builds of $commit differ" >&2
diffoscope --text "$work/diffoscope.txt" "$first/dist" "$second/dist" || true
cat "$work/diffoscope.txt"
exit 1
