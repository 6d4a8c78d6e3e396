#!/bin/sh
# make-release.sh: everything a person or a packager downloads, built from
# this tree into a fresh dist/ (see the README's "Releases"):
#   kelvorn-intro-<version>.tar.gz (the source, from the last commit),
#   kelvorn-intro_<version>_<arch>.deb, libkelvorn-gfx-dev_<version>_<arch>.deb
#   (on an x86-64 machine both for amd64 and, cross-built, for arm64),
#   kelvorn-intro-<version>-windows-x86_64.zip, kelvorn-intro-<version>-web/
#   and its .zip, kelvorn-gfx-<version>-api/, and SHA256SUMS over every file.
# Every time stamp written is SOURCE_DATE_EPOCH (tools/source-date-epoch.sh:
# the exported one, else the last commit's time), so the same commit gives
# the same bytes (make check-reproducible). WEB_URL, as for make web, is the
# address the web folder will be served at.
#
# It builds in folders of its own, build/release-dist/<preset>/, configured
# afresh from the presets each time, so nothing cached by other builds (an
# option set by hand, a package packed at an older commit) reaches dist/.
# In a git checkout it refuses a tree whose shipped files differ from the
# commit (changed, or not tracked) unless ALLOW_DIRTY=1. From a source
# tarball (no repository of its own) it needs SOURCE_DATE_EPOCH and builds
# everything but the tarball itself.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
SOURCE_DATE_EPOCH=$(tools/source-date-epoch.sh)
export SOURCE_DATE_EPOCH

checkout=false
if tools/source-date-epoch.sh --checkout; then
  checkout=true
  # Everything that goes into what is built; tests, benchmarks, fuzzing and
  # the top's Markdown do not.
  changes=$(git status --porcelain --untracked-files=all -- . ':(exclude)tests' ':(exclude)bench' \
              ':(exclude)fuzz' ':(exclude).ci' ':(exclude,glob)*.md')
  if [ -n "$changes" ]; then
    if [ "${ALLOW_DIRTY:-}" = 1 ]; then
      echo "make-release.sh: ALLOW_DIRTY=1: building with files that differ from the last commit; dist/ is not the commit's" >&2
    else
      echo "make-release.sh: refusing: files that a release ships are changed or not tracked, so dist/ would not be the last commit's; commit or remove them, or build anyway with ALLOW_DIRTY=1:" >&2
      printf '%s\n' "$changes" | sed 's/^/  /' >&2
      exit 1
    fi
  fi
fi

rm -rf dist
mkdir dist
if $checkout; then
  tools/make-source-tarball.sh dist >/dev/null
else
  echo "make-release.sh: $(pwd -P) is not a git checkout of its own (a source tarball): no source tarball in dist/"
fi
builds=build/release-dist
cmake --preset release -B "$builds/release" --fresh
cmake --build "$builds/release" --target dist_debs dist_docs -j "$jobs"
# The 64-bit ARM packages: on an ARM machine the build above made them.
if [ "$(uname -m)" = x86_64 ]; then
  cmake --preset arm64 -B "$builds/arm64" --fresh
  cmake --build "$builds/arm64" --target dist_debs -j "$jobs"
fi
cmake --preset windows -B "$builds/windows" --fresh
cmake --build "$builds/windows" --target windows_zip -j "$jobs"
cmake --preset web -B "$builds/web" --fresh -DINTRO_WEB_URL="${WEB_URL:-}"
NODE_PATH=/usr/share/nodejs cmake --build "$builds/web" --target web_dist -j "$jobs"

lintian --fail-on error dist/*.deb
cd dist
find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -r sha256sum >SHA256SUMS
if $checkout; then
  echo "dist/ of $(git log -1 --format='%h (%cI)'):"
else
  echo "dist/ of $(cd .. && pwd -P) at SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH:"
fi
ls -1
