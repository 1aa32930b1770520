# What `cmake --install` puts in place: the two programs, their manual pages
# (gzipped, as Debian wants them), the bash completion of rompush and the
# copyright file.
include(GNUInstallDirs)

install(TARGETS rompush vrxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages carry the project version; gzip -n leaves the name and time out
# of the header, so the result depends on the text alone.
find_program(ROMPUSH_GZIP gzip REQUIRED)
set(ROMPUSH_MAN_PAGES rompush.1 vrxsim.1)
foreach(page IN LISTS ROMPUSH_MAN_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} ${PROJECT_BINARY_DIR}/doc/${page} @ONLY)
  execute_process(COMMAND ${ROMPUSH_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/${page}
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/doc/${page}.gz
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of doc/${page} failed")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/doc/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/rompush
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The manual page sends its readers to the README (the network's trust
# model, the library), so it is installed beside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
              ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/doc/report-json.md
              ${PROJECT_SOURCE_DIR}/doc/behaviour.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The udev rule that sets an FTDI adapter's latency timer to 1 ms when it is
# plugged in. udev reads /usr/lib/udev/rules.d (the package's prefix); an
# install under /usr/local needs a copy in /etc/udev/rules.d.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-rompush-latency.rules
        DESTINATION lib/udev/rules.d)

# librompush for programs of others: the static library, its public header
# and a CMake package, so that find_package(rompush) gives rompush::rompush.
install(TARGETS ${ROMPUSH_INSTALLED_LIBRARY} EXPORT rompushTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rompush/rompush.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rompush)
install(EXPORT rompushTargets NAMESPACE rompush::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rompush)
include(CMakePackageConfigHelpers)
# The library's TLS needs OpenSSL in the programs that link it.
get_target_property(ROMPUSH_CORE_LINKS ${ROMPUSH_INSTALLED_LIBRARY} INTERFACE_LINK_LIBRARIES)
if("OpenSSL::SSL" IN_LIST ROMPUSH_CORE_LINKS)
  set(ROMPUSH_NEEDS_OPENSSL TRUE)
else()
  set(ROMPUSH_NEEDS_OPENSSL FALSE)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rompushConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rompushConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rompush)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rompushConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rompushConfig.cmake
              ${PROJECT_BINARY_DIR}/rompushConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rompush)
