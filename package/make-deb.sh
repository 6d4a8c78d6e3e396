#!/bin/sh
# make-deb.sh BUILD_DIR OUT_DIR CONTROL_DIR VERSION COMPONENT...: builds
# OUT_DIR/NAME_VERSION_ARCH.deb, NAME being CONTROL_DIR's last name, from the
# given install components of BUILD_DIR, as Debian's helpers would: programs
# stripped of their symbols and static libraries of their debug information,
# manual pages and the changelog compressed, CONTROL_DIR's copyright and
# changelog in /usr/share/doc/NAME, Depends computed from the files (the
# libraries the programs load, through dpkg-shlibdeps; the packages of the
# pkg-config modules that the package's .pc files require), md5sums, files
# owned by root, Installed-Size from the files' sizes. Prints the .deb's path.
#
# The package is for the build machine's architecture unless DEB_ARCH names
# another (a cross build's, e.g. arm64); then STRIP is that processor's
# strip, PKG_CONFIG_LIBDIR finds its libraries' modules, and dpkg-shlibdeps
# reads its libraries' shlibs and symbols with its objdump.
#
# The same build gives the same bytes, wherever and whenever it is packed:
# every time stamp is SOURCE_DATE_EPOCH (tools/source-date-epoch.sh: the
# exported one, else this tree's last commit's time; neither is an error and
# no package), modes are 0755 or 0644, strip-nondeterminism cleans what the
# tools wrote, members are sorted, and xz runs single-threaded.
set -eu
build=$(readlink -f "$1")
mkdir -p "$2"
out=$(readlink -f "$2")
control_dir=$(readlink -f "$3")
version=$4
shift 4
name=$(basename "$control_dir")
build_arch=$(dpkg --print-architecture)
arch=${DEB_ARCH:-$build_arch}
strip=${STRIP:-strip}
SOURCE_DATE_EPOCH=$("$(dirname "$0")/../tools/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/debian/$name
for component in "$@"; do
  DESTDIR=$root cmake --install "$build" --component "$component" --prefix /usr >/dev/null
done
doc=$root/usr/share/doc/$name
mkdir -p "$doc"
cp "$control_dir/copyright" "$control_dir/changelog" "$doc/"

programs=""
for file in $(cd "$root" && find usr -type f | LC_ALL=C sort); do
  if [ "$(head -c 4 "$root/$file" | od -An -c | tr -d ' ')" = "177ELF" ]; then
    "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$root/$file"
    programs="$programs $file"
  fi
  case $file in
    *.a) "$strip" --strip-debug --remove-section=.comment --remove-section=.note --enable-deterministic-archives \
               "$root/$file" ;;
  esac
done
gzip -9n "$doc/changelog"
if [ -d "$root/usr/share/man" ]; then
  find "$root/usr/share/man" -type f -exec gzip -9n {} +
fi
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -perm /111 -exec chmod 0755 {} +
find "$root" -type f ! -perm /111 -exec chmod 0644 {} +
find "$root" -type f -exec strip-nondeterminism --timestamp "$SOURCE_DATE_EPOCH" --clamp-timestamp {} + >/dev/null

# dpkg-shlibdeps finds the package's root by its DEBIAN folder, and reads
# the package's name from a debian/control beside it.
mkdir "$root/DEBIAN"
# Installed-Size as dpkg-gencontrol reckons it, from what the files hold and
# not the blocks they take on this file system: each regular file and
# symbolic link its size in KiB rounded up (hard links once), anything else
# (the folders, the root and DEBIAN among them) 1.
size=$(find "$root" -printf '%y %s %D:%i %n\n' |
       awk '$1 == "f" || $1 == "l" { if ($4 > 1 && seen[$3]++) next; total += int(($2 + 1023) / 1024); next }
            { total += 1 }
            END { printf "%d\n", total }')
depends=""
if [ -n "$programs" ]; then
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
  # For another architecture, dpkg-architecture sets DEB_HOST_* so that
  # dpkg-shlibdeps looks in that architecture's library folders and runs
  # that processor's objdump (aarch64-linux-gnu-objdump).
  depends=$(cd "$work" && dpkg-architecture -a"$arch" -f -c dpkg-shlibdeps -O $(for p in $programs; do printf ' -edebian/%s/%s' "$name" "$p"; done) |
            sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
fi
for pc in $(find "$root" -name '*.pc' | LC_ALL=C sort); do
  for module in $(sed -n 's/^Requires://p' "$pc" | tr ',' ' '); do
    module_pc=$(pkg-config --variable=pcfiledir "$module")/$module.pc
    # "libsdl2-dev:arm64: /usr/lib/..." names the package libsdl2-dev.
    package=$(dpkg -S "$(readlink -f "$module_pc")" | cut -d: -f1)
    depends="$depends${depends:+, }$package"
  done
done
[ -n "$depends" ] || { echo "make-deb.sh: $name depends on nothing" >&2; exit 1; }

(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$control_dir/control" >"$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=$out/${name}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$deb" >/dev/null
echo "$deb"
