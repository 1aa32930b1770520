# Cross-build for another Linux architecture with Debian's cross compilers;
# included by the toolchain file of each architecture, which sets
# ROMPUSH_CROSS_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ROMPUSH_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROMPUSH_CROSS_TRIPLE}-g++)

# Libraries from the cross sysroot; header-only packages (nlohmann-json) and
# programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ROMPUSH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# OpenSSL of the target's architecture, unpacked by tools/fetch_cross_openssl.sh
# (-DROMPUSH_CROSS_OPENSSL=DIR): its static libraries, so that nothing more is
# needed at run time. Without it the build has no TLS.
if(ROMPUSH_CROSS_OPENSSL)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ROMPUSH_CROSS_OPENSSL})
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

# Test programs run under qemu-user with the cross sysroot's loader and libraries.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ROMPUSH_QEMU_USER qemu-${ROMPUSH_QEMU_ARCH})
  if(ROMPUSH_QEMU_USER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMPUSH_QEMU_USER} -L /usr/${ROMPUSH_CROSS_TRIPLE})
  endif()
endif()
