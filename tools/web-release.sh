#!/bin/sh
# web-release.sh DIR SW_TEMPLATE VERSION: names the web folder DIR's release
# and writes its service worker. The release is VERSION and the first 16 hex
# digits of a SHA-256 over every file's name and SHA-256 (index.html with
# its release left empty; sw.js left out), so it changes exactly when a file
# does; it goes into index.html (<html data-release="...">) and, with each
# file's SHA-256 (and a .gz file's unpacked SHA-256), into DIR/sw.js from
# SW_TEMPLATE. The same folder gives the same bytes; run again on a folder
# it has stamped, it stamps it anew.
set -eu
dir=$1
template=$2
version=$3
export LC_ALL=C
cd "$dir"
rm -f sw.js
sed -i 's/<html lang="en" data-release="[^"]*">/<html lang="en" data-release="">/' index.html
if [ "$(grep -c '<html lang="en" data-release="">' index.html)" -ne 1 ]; then
  echo "web-release.sh: $dir/index.html has no <html lang=\"en\" data-release=\"...\">" >&2
  exit 1
fi
names=$(find . -maxdepth 1 -type f ! -name sw.js | sed 's|^\./||' | sort)
digest=$(for name in $names; do sha256sum "$name"; done | sha256sum | cut -c1-16)
release="$version-$digest"
sed -i "s/<html lang=\"en\" data-release=\"\">/<html lang=\"en\" data-release=\"$release\">/" index.html
files="{"
separator=""
for name in $names; do
  sums="\"$(sha256sum "$name" | cut -c1-64)\""
  case $name in
    *.gz) sums="$sums, \"$(gzip -dc "$name" | sha256sum | cut -c1-64)\"" ;;
  esac
  files="$files$separator
  \"$name\": [$sums]"
  separator=","
done
files="$files
}"
awk -v release="$release" -v files="$files" '
  { gsub(/@RELEASE@/, release); sub(/@FILES@/, files); print }
' "$template" > sw.js
