#!/bin/sh
# make-deb.sh BUILD_DIR OUT_DIR NAME VERSION: builds OUT_DIR/NAME_VERSION_ARCH.deb
# from the "game" component of BUILD_DIR, as Debian's tools would: stripped
# program, compressed manual page and changelog, Depends computed from the
# program by dpkg-shlibdeps, md5sums, files owned by root. Prints its path.
set -eu
build=$(readlink -f "$1")
out=$(readlink -f "$2")
name=$3
version=$4
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/debian/$name
DESTDIR=$root cmake --install "$build" --component game --prefix /usr >/dev/null

program=usr/lib/games/$name/$name
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/$program"
gzip -9n "$root/usr/share/man/man6/$name.6" "$root/usr/share/doc/$name/changelog"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/$program" "$root/usr/games/$name"

# dpkg-shlibdeps finds the package's root by its DEBIAN folder, and reads
# the package's name from a debian/control beside it.
mkdir "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"debian/$name/$program" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: Ilka Vornholt <ilka.v@example.org>
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Description: demo-scene intro with an 8-bit boot sequence
 A monitor warms up, an 8-bit home computer boots, loads and runs a
 program, and a demo plays: a bouncing background, star streaks, raster
 bars, two logos and a sine scroller, until Escape is pressed.
 .
 It opens a 640x480 screen, full screen where the desktop allows,
 otherwise in a window; Alt+Enter switches between the two.
CONTROL

mkdir -p "$out"
deb=$out/${name}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
