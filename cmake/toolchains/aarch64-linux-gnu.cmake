# Cross build for 64-bit ARM (arm64) with Debian's cross compiler; the
# tests run under qemu-user (see debian-cross.cmake).
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(QEN_CROSS_TRIPLET aarch64-linux-gnu)
set(QEN_CROSS_PROCESSOR aarch64)
set(QEN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
