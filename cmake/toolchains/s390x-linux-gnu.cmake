# Cross build for IBM Z (s390x), a big-endian 64-bit CPU with Debian's cross compiler
# (g++-s390x-linux-gnu); the tests run under qemu-user. The target's zlib comes
# from Debian multiarch, installed (zlib1g-dev:ARCH) or unpacked into a
# folder given by CMAKE_PREFIX_PATH (as scripts/cross.sh does).
#   cmake -S . -B build-s390x -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Test programs, and the command line the tests start, run under qemu with
# the cross C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)

# Programs are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
