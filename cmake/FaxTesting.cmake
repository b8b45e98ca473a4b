# fax_add_test(NAME SOURCES... [LIBS ...]): one GoogleTest executable, registered with ctest.
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest for the target system is installed: build it from its sources (which define
  # GTest::gtest and GTest::gtest_main as the installed package does).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # The wine prefix is made once at build time, so that parallel tests never race to create it.
  if(DEFINED FAX_WINEPREFIX)
    add_custom_command(OUTPUT ${FAX_WINEPREFIX}/system.reg
      COMMAND ${CMAKE_COMMAND} -E env ${FAX_WINE_ENV} wine wineboot --init
      COMMAND ${CMAKE_COMMAND} -E env ${FAX_WINE_ENV} wineserver --wait
      COMMENT "Creating the wine prefix ${FAX_WINEPREFIX}"
      VERBATIM)
    add_custom_target(fax_wine_prefix ALL DEPENDS ${FAX_WINEPREFIX}/system.reg)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

function(fax_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
