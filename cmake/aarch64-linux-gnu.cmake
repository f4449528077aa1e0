# Cross-build for 64-bit Arm Linux with Debian's cross compiler and the arm64 libraries of a
# multiarch system (dpkg --add-architecture arm64); tests run under qemu's user emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The arm64 libraries live in the multiarch folders of the host's own tree.
set(CMAKE_PREFIX_PATH /usr/lib/aarch64-linux-gnu/cmake)
# The arm64 C library of the multiarch system (libc6:arm64, which the arm64 libraries bring),
# not the cross toolchain's sysroot: threads never start under qemu with the latter's loader.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# GCC 12's -Wrestrict misfires on libstdc++'s own string code when optimising (GCC bug 105329).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
# pkg-config looks at the arm64 libraries only (libsystemd's is left out: logs go to stderr).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
