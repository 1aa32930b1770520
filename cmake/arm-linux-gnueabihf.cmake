# Cross-build for 32-bit ARM Linux, the ABI of 32-bit Raspberry Pi OS
# (Debian: g++-arm-linux-gnueabihf).
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ROMPUSH_CROSS_TRIPLE arm-linux-gnueabihf)
set(ROMPUSH_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC's notes that the passing of some arguments changed in GCC 7.1 concern
# code built by older compilers; everything here is built by this one.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
