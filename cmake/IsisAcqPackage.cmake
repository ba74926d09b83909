# Packages of the installed tree, with CPack.
#
# Debian packages, from a build configured for the prefix /usr (preset deb,
# build/deb: the multiarch layout of cmake/IsisAcqInstall.cmake):
#   cmake --preset deb && cmake --build --preset deb && cpack --preset deb
# gives in build/deb/packages/, one package per install component:
#   libisisacq0     lib   the libraries, the ISIS toolkit, the scanner profiles
#   libisisacq-dev  dev   headers, CMake and pkg-config files, the .so links
#   isisscan        tool  the command-line tool and its man page
#   isisacq-sane    sane  the SANE bridge driver module
# and a -dbgsym package of each package's debug symbols (the binaries in the
# packages are stripped). Depends come from dpkg-shlibdeps, and between our
# packages from the components' dependencies (the same version).
#
# The Win32 zip, from the win32 build (cpack --preset win32): the DLLs,
# isisscan.exe, the toolkit and its profiles, the headers, the import
# libraries and README-deploy.txt, for deploying beside an application.
set(CPACK_PACKAGE_NAME isisacq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "isisacq developers")
set(CPACK_PACKAGE_CONTACT "isisacq developers <dev@isisacq.example>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(isisacq_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/IsisAcqZip.cmake)
  return()
endif()

# The copyright file and the changelog, compressed as Debian installs
# changelogs (gzip -9n: the same text gives the same file).
find_program(ISISACQ_GZIP gzip REQUIRED)
set(isisacq_changelog_gz ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${isisacq_changelog_gz}
  COMMAND ${ISISACQ_GZIP} -9nc ${isisacq_packaging_dir}/debian/changelog > ${isisacq_changelog_gz}
  DEPENDS ${isisacq_packaging_dir}/debian/changelog VERBATIM)
add_custom_target(isisacq_changelog ALL DEPENDS ${isisacq_changelog_gz})

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Another prefix: one documentation folder for the whole installation.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${isisacq_packaging_dir}/debian/copyright
    ${isisacq_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
  return()
endif()

# ---- Debian packages ---------------------------------------------------------
# Package name, section, summary and description of each component: the
# summary is the first line, paragraphs are parted by an empty line (CPack
# indents the lines as the control file wants them).
set(isisacq_deb_packages lib dev tool)
if(TARGET isis_sane)
  list(APPEND isisacq_deb_packages sane)
endif()

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libisisacq0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION
  "scanner acquisition library using the ISIS driver toolkit
isisacq drives document scanners through the ISIS scanner-driver toolkit and
delivers the scanned pages as imaging-toolkit bitmaps or as image files: one
page into the caller's bitmap, or a whole feeder batch into numbered files or
one multi-page file, with a callback for each page.

This package holds the shared libraries libisisacq and libimgtk (the imaging
toolkit), the ISIS toolkit PIXDFLTN.DLL with its built-in virtual scanner,
and example scanner profiles.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libisisacq-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "scanner acquisition library using the ISIS driver toolkit - development files
isisacq drives document scanners through the ISIS scanner-driver toolkit and
delivers the scanned pages as imaging-toolkit bitmaps or as image files.

This package holds what building an application needs: the header isisacq.h
and the imaging toolkit's headers, the CMake package (find_package(isisacq))
and the pkg-config file isisacq.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME isisscan)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "command-line scanning through the ISIS driver toolkit
isisscan lists the scanners of the ISIS driver toolkit, shows and sets their
tags, and scans one page or a feeder batch into TIFF, PNG, JPEG, PNM or PDF
files, printing a line or a JSON record for each page.")

set(CPACK_DEBIAN_SANE_PACKAGE_NAME isisacq-sane)
set(CPACK_DEBIAN_SANE_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_SANE_DESCRIPTION
  "SANE bridge for the isisacq ISIS driver toolkit
A driver module of the ISIS toolkit in libisisacq0 that offers every SANE
device as a scanner, so that applications using isisacq and isisscan reach
the scanners SANE supports.")

include(CPackComponent)
cpack_add_component(lib DISPLAY_NAME "libraries and toolkit" REQUIRED)
cpack_add_component(dev DISPLAY_NAME "development files" DEPENDS lib)
cpack_add_component(tool DISPLAY_NAME "isisscan" DEPENDS lib)
cpack_add_component(sane DISPLAY_NAME "SANE bridge" DEPENDS lib)

# Each package's copyright file and changelog, in its documentation folder;
# the README goes with the development files.
foreach(component IN LISTS isisacq_deb_packages)
  string(TOUPPER ${component} upper)
  set(name ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${isisacq_packaging_dir}/debian/copyright ${isisacq_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_DEV_PACKAGE_NAME} COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${isisacq_deb_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE isisacq)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the binaries' own needs (dpkg-shlibdeps); our own libraries
# are found in the build, and the packages that hold them are named by the
# components' dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib ${ISISACQ_BIN_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# libisisacq0 declares its shared libraries (shlibs) and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The binaries are stripped (objcopy --strip-unneeded, as Debian's own
# builds do) once their debug symbols are split off into <package>-dbgsym,
# found by build ID in /usr/lib/debug/.build-id/.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# What CPack leaves otherwise, finished as Debian's tools do it (see there).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/IsisAcqDebFinish.cmake)
include(CPack)
