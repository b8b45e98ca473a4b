# Debian packages, one per install component: cpack -G DEB in a native build folder makes
#   libfax1     the module and the platform library
#   libfax-dev  the headers, the CMake package and fax.pc      (depends on libfax1 of the same version)
#   faxtool     the tool, its manual page and the MIME type    (depends on libfax1 of the same version)
# Dependencies on system libraries come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_CONTACT "fax maintainers <fax@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
if(FAX_BUILD_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL faxtool)
  set(CPACK_COMPONENT_FAXTOOL_DEPENDS libraries)
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfax1 carries a shlibs file, so that packages built against it depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# faxtool links the platform library of libfax1; dpkg-shlibdeps finds it in the build folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libfax1)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)

set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION
  "format module for two-level fax images\nThe module that image-processing hosts load to read fax files (.tqx): a TIFF-like\ncontainer marked FF holding Modified Huffman pages. Also the small platform library\nthat the module and its hosts share.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfax-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "format module for two-level fax images - development files\nThe headers <fax/fax.h> and <fax/platform.h>, the CMake package (find_package(Fax),\nFax::fax) and the pkg-config file fax.pc.")

set(CPACK_DEBIAN_FAXTOOL_PACKAGE_NAME faxtool)
set(CPACK_COMPONENT_FAXTOOL_DESCRIPTION
  "command-line tool for fax files (.tqx)\nDescribes the pages of fax files and converts them to PNG, PBM, TIFF or PDF; also makes\nfax files from PBM images. Registers the image/x-tqx file type.")

include(CPack)
