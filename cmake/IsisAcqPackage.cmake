# A Debian package of the installed tree, with CPack:
#   cpack -G DEB        (in the build folder) gives isisacq_<version>_<arch>.deb
# It holds what cmake --install installs, under /usr: the library, the
# headers, the imaging and ISIS toolkits with the virtual scanner driver, the
# example profiles, isisscan and its man page. The installed isisscan finds
# its libraries through its RUNPATH ($ORIGIN/../lib).
if(WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME isisacq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "isisacq developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "scanner acquisition through the ISIS driver toolkit, with its imaging toolkit")
set(CPACK_PACKAGE_DESCRIPTION
  "isisacq drives document scanners through the ISIS scanner-driver toolkit and delivers the\
 pages as imaging-toolkit bitmaps or TIFF files. The package holds the library, its headers,\
 the imaging toolkit, an ISIS toolkit with a virtual scanner driver and example profiles, and\
 the isisscan command-line tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "isisacq developers <isisacq@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies from the binaries' own needs (dpkg-shlibdeps); our libraries
# in the package are found there, not looked up in other packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib ${ISISACQ_BIN_DIR})
include(CPack)
