#!/bin/sh
# Fetches Debian 12's source package of Google Benchmark and unpacks it,
# Debian's patches applied, into DEST (DEST/CMakeLists.txt is its top).
# Usage: tools/benchmark-source.sh DEST
# Does nothing when DEST already holds it. apt-get downloads the package
# from Debian's archive with lists and cache of its own in DEST.apt, so the
# system's apt configuration and state are left as they are, and checks the
# files against the archive's signed Release file with Debian's keyring.
# Needs apt-get and dpkg-source (dpkg-dev); root is not needed.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
dest=$1
if [ -f "$dest/CMakeLists.txt" ] && [ -f "$dest/debian/changelog" ]; then
  exit 0
fi
if [ -e "$dest" ]; then
  echo "$0: $dest exists but holds no unpacked source package; remove it or name another folder" >&2
  exit 1
fi
for tool in apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (tools/install-deps.sh windows-bench installs it)" >&2
    exit 1
  fi
done

work=$(mkdir -p "$dest.apt" && cd "$dest.apt" && pwd)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: $keyring
EOF
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/files"
# As root apt hands downloads to its unprivileged user, which may not write
# here; the files are checked against the signed lists either way.
if [ "$(id -u)" -eq 0 ]; then sandbox=root; else sandbox=$(id -un); fi
apt_here() {
  apt-get -q -o Dir::Etc::sourcelist="$work/src.sources" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" \
    -o APT::Sandbox::User="$sandbox" -o Acquire::Retries=2 "$@"
}

log=$work/apt.log
if ! apt_here update >"$log" 2>&1 || grep -q '^[WE]:' "$log"; then
  cat "$log" >&2
  echo "$0: Debian's archive (deb.debian.org) could not be reached or its lists not checked;" \
    "the Google Benchmark source package was not fetched" >&2
  exit 1
fi
if ! (cd "$work/files" && apt_here source --download-only benchmark) >"$log" 2>&1; then
  cat "$log" >&2
  echo "$0: the source package benchmark could not be downloaded from Debian's archive" >&2
  exit 1
fi

dsc=$(ls "$work"/files/benchmark_*.dsc | sort | tail -n 1)
unpacked="$dest.unpacking"
rm -rf "$unpacked"
# dpkg-source checks the files against the .dsc; the uploader's signature on
# it goes unchecked (no Debian developer keyring here), the archive's signed
# lists having vouched for the .dsc already.
dpkg-source --no-copy -x "$dsc" "$unpacked" >"$log" 2>&1 || {
  cat "$log" >&2
  echo "$0: dpkg-source could not unpack $dsc" >&2
  exit 1
}
mv "$unpacked" "$dest"
echo "Google Benchmark $(basename "$dsc" .dsc | sed 's/^benchmark_//') unpacked in $dest"
