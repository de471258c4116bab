# Cross build for 32-bit ARM with hardware floating point (armhf) with
# Debian's cross compiler; the tests run under qemu-user (see
# debian-cross.cmake).
#   cmake -S . -B build-armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(QEN_CROSS_TRIPLET arm-linux-gnueabihf)
set(QEN_CROSS_PROCESSOR arm)
set(QEN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
