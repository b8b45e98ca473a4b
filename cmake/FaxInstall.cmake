# Install rules of the libraries and their development files, in three components that the Debian
# packages follow: libraries (libfax1), development (libfax-dev) and faxtool. Hosts in other folders
# add their own rules to the faxtool component, or to a component of their own that
# packaging/FaxPackaging.cmake then lists.
#
#   P/lib/libfax.so.1, libfaxplatform.so.1 (with their version and development links)
#   P/include/fax/fax.h, P/include/fax/platform.h
#   P/lib/cmake/Fax/FaxConfig.cmake, FaxConfigVersion.cmake, FaxTargets*.cmake (Fax::fax, Fax::platform)
#   P/lib/pkgconfig/fax.pc
#   P/bin/faxtool, P/share/man/man1/faxtool.1, P/share/mime/packages/fax.xml
include(CMakePackageConfigHelpers)
set(FAX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Fax)

# An outside host includes <fax/fax.h> and <fax/platform.h> and links both libraries: it frees the
# blocks the module hands over through the platform stand-in.
set_target_properties(fax PROPERTIES EXPORT_NAME fax)
set_target_properties(fax_platform PROPERTIES EXPORT_NAME platform)
target_link_libraries(fax INTERFACE fax_platform)
target_include_directories(fax INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(fax_platform INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS fax fax_platform EXPORT FaxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development)
install(FILES fax/fax.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fax COMPONENT development)
install(FILES platform/platform.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fax COMPONENT development)

install(EXPORT FaxTargets NAMESPACE Fax:: DESTINATION ${FAX_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/FaxConfig.cmake.in ${PROJECT_BINARY_DIR}/FaxConfig.cmake
  INSTALL_DESTINATION ${FAX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/FaxConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/FaxConfig.cmake ${PROJECT_BINARY_DIR}/FaxConfigVersion.cmake
  DESTINATION ${FAX_CMAKE_DIR} COMPONENT development)

# fax.pc is written at install time, straight into the destination, so that it names the prefix
# really installed into (cmake --install --prefix, or the packages' /usr), not the one chosen when
# configuring.
install(CODE "
  set(FAX_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(FAX_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(FAX_PC_VERSION \"${PROJECT_VERSION}\")
  set(fax_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/fax.pc\")
  message(STATUS \"Installing: \${fax_pc}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/fax.pc.in\" \"\${fax_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fax_pc}\")
  " COMPONENT development)

if(FAX_BUILD_TOOLS)
  # faxtool finds the platform library, and the module it loads, relative to itself.
  set_target_properties(faxtool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS faxtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT faxtool)
  install(FILES tools/faxtool/faxtool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT faxtool)
  install(FILES packaging/fax.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT faxtool)
endif()
