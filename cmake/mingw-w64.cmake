# Cross-build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix).
# The -posix compilers give std::thread and std::mutex, which GoogleTest needs.
#   cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROMPUSH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROMPUSH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROMPUSH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ROMPUSH_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ROMPUSH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine when no Windows machine is at hand, with the
# address space laid out alike each time (setarch -R): randomized, it now and
# then keeps Wine from mapping its shared user data at the fixed address Wine
# needs, and the program ends before it starts ("failed to map the shared
# user data: c0000018"), about once in a thousand starts on a busy machine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ROMPUSH_WINE wine)
  find_program(ROMPUSH_SETARCH setarch)
  if(ROMPUSH_WINE AND ROMPUSH_SETARCH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMPUSH_SETARCH} -R ${ROMPUSH_WINE})
  elseif(ROMPUSH_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMPUSH_WINE})
  endif()
endif()
