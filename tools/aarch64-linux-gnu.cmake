# Cross-builds for 64-bit ARM Linux with Debian's cross compiler, against the
# arm64 libraries installed beside the native ones (multiarch:
# dpkg --add-architecture arm64, then libsdl2-dev:arm64 and the rest).
# Programs run under qemu-aarch64-static, which finds the arm64 loader and
# libraries where an arm64 machine keeps them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# pkg-config describes the arm64 libraries, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
