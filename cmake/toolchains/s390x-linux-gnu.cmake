# Cross build for IBM Z (s390x), a big-endian 64-bit CPU, with Debian's
# cross compiler; the tests run under qemu-user (see debian-cross.cmake).
#   cmake -S . -B build-s390x -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(QEN_CROSS_TRIPLET s390x-linux-gnu)
set(QEN_CROSS_PROCESSOR s390x)
set(QEN_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
