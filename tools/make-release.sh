#!/bin/sh
# make-release.sh: everything a person or a packager downloads, built from
# this tree into a fresh dist/ (see the README's "Releases"):
#   kelvorn-intro_<version>_<arch>.deb, libkelvorn-gfx-dev_<version>_<arch>.deb,
#   kelvorn-intro-<version>-windows-x86_64.zip, kelvorn-intro-<version>-web/
#   and its .zip, kelvorn-gfx-<version>-api/, and SHA256SUMS over every file.
# Every time stamp written is the last commit's time (SOURCE_DATE_EPOCH), so
# the same commit gives the same bytes (make check-reproducible). WEB_URL, as
# for make web, is the address the web folder will be served at.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "make-release.sh: the tree has changes that are not committed; dist/ is not the last commit's" >&2
fi

rm -rf dist
cmake --preset release
cmake --build --preset release --target dist_debs dist_docs -j "$jobs"
cmake --preset windows
cmake --build --preset windows --target windows_zip -j "$jobs"
cmake --preset web -DINTRO_WEB_URL="${WEB_URL:-}"
NODE_PATH=/usr/share/nodejs cmake --build --preset web --target web_dist -j "$jobs"

lintian --fail-on error dist/*.deb
cd dist
find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS
echo "dist/ of $(git log -1 --format='%h (%cI)'):"
ls -1
