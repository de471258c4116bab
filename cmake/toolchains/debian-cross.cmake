# The common part of the toolchain files beside this one, which set
# QEN_CROSS_TRIPLET, QEN_CROSS_PROCESSOR and QEN_CROSS_QEMU first: a cross
# build with Debian's cross compiler (g++-TRIPLET) whose tests run under
# qemu-user. The target's zlib comes from Debian multiarch, installed
# (zlib1g-dev:ARCH) or unpacked into a folder given by CMAKE_PREFIX_PATH (as
# scripts/cross.sh does).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QEN_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${QEN_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${QEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QEN_CROSS_TRIPLET}-g++)

# Test programs, and the command line the tests start, run under qemu with
# the cross C library.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEN_CROSS_QEMU} -L /usr/${QEN_CROSS_TRIPLET})

# Programs are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
