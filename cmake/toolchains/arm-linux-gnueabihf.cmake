# Cross build for 32-bit ARM with hardware floating point (armhf) with Debian's cross compiler
# (g++-arm-linux-gnueabihf); the tests run under qemu-user. The target's zlib comes
# from Debian multiarch, installed (zlib1g-dev:ARCH) or unpacked into a
# folder given by CMAKE_PREFIX_PATH (as scripts/cross.sh does).
#   cmake -S . -B build-arm -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Test programs, and the command line the tests start, run under qemu with
# the cross C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)

# Programs are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
