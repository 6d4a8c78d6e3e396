#!/bin/sh
# Installs the Debian packages that a make target needs and that are missing.
# Usage: tools/install-deps.sh run|test|video|package|docs|release|windows|windows-bench|web|web-bench
# Runs apt-get directly as root, through sudo otherwise.
set -eu

run_packages="g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev"
test_packages="$run_packages libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libxtst-dev libpng-dev
  clang-14 libclang-rt-14-dev seabios xvfb x11-utils x11-apps xdotool imagemagick matchbox-window-manager
  openbox wmctrl xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils sway xwayland libwayland-dev libxkbcommon-dev python3
  dpkg-dev lintian appstream icoutils doxygen strip-nondeterminism zip git"
# KDE Plasma's and GNOME's compositors for the Wayland check, with no
# recommended packages (they are most of the desktop); Python's GObject
# introspection drives mutter's remote-desktop keyboard.
test_lean_packages="kwin-wayland mutter dbus libglib2.0-bin plasma-wayland-protocols python3-gi"
video_packages="$run_packages libpng-dev ffmpeg"
# Both Debian packages; the layer's holds its API reference, made by doxygen.
docs_packages="$run_packages python3 doxygen"
package_packages="$run_packages libpng-dev dpkg-dev lintian appstream python3 doxygen strip-nondeterminism"
# The Windows program, cross-built, and its tests under Wine (some in Xvfb).
windows_packages="cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
  libgl1-mesa-dri xvfb openbox zip"
# The benchmarks under Wine: Google Benchmark's source package is fetched and
# unpacked (tools/benchmark-source.sh) and cross-built with the program.
windows_bench_packages="$windows_packages dpkg-dev debian-archive-keyring"
# The browser build (emscripten brings node, binaryen and clang; the page's
# icon and link preview are drawn by a host build with libpng), its tests
# under node, and its page in headless Chromium driven through chromedriver,
# headless Firefox driven by puppeteer-core (npm ci, from tests/web), and
# WebKitGTK's MiniBrowser (in libwebkit2gtk-4.1-0) through WebKitWebDriver in Xvfb.
web_packages="cmake ninja-build emscripten googletest g++ pkg-config libpng-dev zip"
web_test_packages="$web_packages chromium chromium-driver python3-selenium firefox-esr webkit2gtk-driver
  libwebkit2gtk-4.1-0 xvfb"
# The 64-bit ARM build (arm64): Debian's cross compiler, the arm64 libraries
# beside the native ones (multiarch), and qemu-aarch64-static to run what it
# builds, its two Debian packages among it (libpng for the icon).
arm64_release_packages="g++-aarch64-linux-gnu qemu-user-static libsdl2-dev:arm64 libx11-dev:arm64
  libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libpng-dev:arm64"
arm64_packages="$arm64_release_packages googletest libbenchmark-dev:arm64"
# The Windows and browser builds pack zips with zip; a release is all of the
# above (the arm64 packages cross-built on x86-64 only), and make
# check-reproducible shows a difference with diffoscope.
release_packages="$package_packages $windows_packages $web_packages zip git diffoscope-minimal"

lean=""
case "${1:-}" in
  run) wanted=$run_packages ;;
  test)
    # The Windows program is built and tested on x86-64 only (Wine runs x86
    # programs), and so is the ARM build, which an ARM machine makes natively.
    if [ "$(uname -m)" = x86_64 ]; then
      wanted="$test_packages $windows_packages $web_test_packages $arm64_packages"
    else
      wanted="$test_packages $web_test_packages"
    fi
    lean=$test_lean_packages ;;
  video) wanted=$video_packages ;;
  package) wanted=$package_packages ;;
  docs) wanted=$docs_packages ;;
  release)
    wanted=$release_packages
    [ "$(uname -m)" != x86_64 ] || wanted="$wanted $arm64_release_packages" ;;
  windows) wanted=$windows_packages ;;
  windows-bench) wanted=$windows_bench_packages ;;
  web) wanted=$web_packages ;;
  web-bench) wanted="$web_packages dpkg-dev debian-archive-keyring" ;;
  *) echo "usage: $0 run|test|video|package|docs|release|windows|windows-bench|web|web-bench" >&2; exit 2 ;;
esac

# npm is asked for by command, not by package: a machine whose Node.js
# package brings its own npm (and conflicts with Debian's) already has it.
case "${1:-}" in
  test) command -v npm >/dev/null 2>&1 || wanted="$wanted npm" ;;
esac

# Packages of another architecture need it added to dpkg first.
case " $wanted" in
  *:arm64*) foreign="arm64" ;;
  *) foreign="" ;;
esac
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  $sudo dpkg --add-architecture "$foreign"
fi

not_installed() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$package"
  done
}
missing=$(not_installed $wanted)
missing_lean=$(not_installed $lean)
[ -z "$missing$missing_lean" ] && exit 0

echo "Installing:$missing$missing_lean"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
[ -z "$missing" ] || $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
[ -z "$missing_lean" ] ||
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing_lean
