# Cross build for 64-bit ARM (arm64) with Debian's cross compiler
# (g++-aarch64-linux-gnu); the tests run under qemu-user. The target's zlib comes
# from Debian multiarch, installed (zlib1g-dev:ARCH) or unpacked into a
# folder given by CMAKE_PREFIX_PATH (as scripts/cross.sh does).
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Test programs, and the command line the tests start, run under qemu with
# the cross C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

# Programs are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
