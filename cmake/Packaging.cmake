# The Debian package: `cpack -G DEB` in a build folder. tools/package.sh
# packages the tree tools/check.sh built and tested (Debian's hardening flags)
# or builds one of its own, and runs lintian on the package.
set(ROMPUSH_DEB_RELEASE 1)
set(ROMPUSH_DEB_VERSION "${PROJECT_VERSION}-${ROMPUSH_DEB_RELEASE}")
set(ROMPUSH_DEB_MAINTAINER "The rompush developers <rompush@example.org>")

# Debian's changelog, gzipped beside the copyright file.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
execute_process(COMMAND ${ROMPUSH_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME rompush)
set(CPACK_PACKAGE_VENDOR "The rompush developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load memory images into VRX2 EPROM emulators, query VRX1 and VRX2")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROMPUSH_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROMPUSH_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rompush's completion needs bash-completion to be loaded.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The Python module is built for one python3 (its ABI is in the file name).
if(ROMPUSH_PYTHON_BUILT)
  math(EXPR ROMPUSH_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${ROMPUSH_NEXT_PYTHON_MINOR})")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rompush loads a memory image (Intel HEX, Motorola S-record, ELF or raw
binary) into a VRX2 EPROM emulator over an RS-232 line and controls the emulator: EPROM type
2716 to 27512, SRAM bank, target reset time, CRC-16, verify, start of
emulation, reset by DTR pulse and relay test. A VRX1 answers the firmware
query and takes the command mode; a download needs a VRX2.

The package also holds vrxsim, which plays such an emulator on a
pseudo-terminal, so that scripts that call rompush can be tested without
hardware.")

include(CPack)
