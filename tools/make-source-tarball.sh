#!/bin/sh
# make-source-tarball.sh OUT_DIR [COMMIT]: OUT_DIR/kelvorn-intro-<version>.tar.gz,
# the tree of COMMIT (default HEAD) under one folder kelvorn-intro-<version>/,
# <version> being that commit's project() version. Made from the commit, not
# from the work tree, so that the same commit gives the same bytes: git
# archive stamps every member with the commit's time and writes no owner
# names; the modes and line ends that a user's git configuration could
# change are pinned; gzip writes no name or time. Prints the tarball's path.
set -eu
mkdir -p "$1"
out=$(cd "$1" && pwd -P)
commit=${2:-HEAD}
cd "$(dirname "$0")/.."
if ! tools/source-date-epoch.sh --checkout; then
  echo "make-source-tarball.sh: $(pwd -P) is not a git checkout of its own; a source tarball is made from a commit" >&2
  exit 1
fi
version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project([A-Za-z_]* VERSION \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || { echo "make-source-tarball.sh: no project() version in $commit's CMakeLists.txt" >&2; exit 1; }
name=kelvorn-intro-$version
tarball=$out/$name.tar.gz
git -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf \
    archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$tarball.new"
mv "$tarball.new" "$tarball"
echo "$tarball"
