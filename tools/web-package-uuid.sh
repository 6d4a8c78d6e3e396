#!/bin/sh
# web-package-uuid.sh JS DATA: emscripten's file packager writes a random
# package_uuid for DATA into JS (the key of its cache of downloaded data);
# this puts in its place a UUID made from the first 128 bits of DATA's
# SHA-256, which changes exactly when DATA does. Fails unless JS holds
# exactly one package_uuid.
set -eu
js=$1
data=$2
count=$(grep -o '"package_uuid": *"[0-9a-f-]*"' "$js" | wc -l)
if [ "$count" -ne 1 ]; then
  echo "web-package-uuid.sh: $js holds $count package_uuid values, not 1" >&2
  exit 1
fi
uuid=$(sha256sum "$data" | cut -c1-32 | sed 's/^\(.\{8\}\)\(.\{4\}\)\(.\{4\}\)\(.\{4\}\)/\1-\2-\3-\4-/')
sed -i "s/\"package_uuid\": *\"[0-9a-f-]*\"/\"package_uuid\": \"$uuid\"/" "$js"
