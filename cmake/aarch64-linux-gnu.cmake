# Cross-build for 64-bit ARM Linux, the ABI of 64-bit Raspberry Pi OS
# (Debian: g++-aarch64-linux-gnu).
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ROMPUSH_CROSS_TRIPLE aarch64-linux-gnu)
set(ROMPUSH_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
