#!/bin/sh
# pack-zip.sh ZIP FOLDER: packs FOLDER into ZIP as one top folder of the same
# name, so that the same files always give the same bytes: members sorted by
# name, every time stamp SOURCE_DATE_EPOCH (tools/source-date-epoch.sh: the
# exported one, else this tree's last commit's time; neither is an error and
# no zip), directories 0755 and files 0644, no owners and no extra time
# fields (zip -X), DOS times in UTC.
set -eu
zip=$(realpath -m "$1")
folder=$(realpath "$2")
SOURCE_DATE_EPOCH=$("$(dirname "$0")/source-date-epoch.sh")

find "$folder" -type d -exec chmod 0755 {} +
find "$folder" -type f -exec chmod 0644 {} +
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$zip"
cd "$(dirname "$folder")"
find "$(basename "$folder")" | LC_ALL=C sort | TZ=UTC zip -X -9 -q -@ "$zip"
