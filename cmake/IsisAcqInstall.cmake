# Installation: the header, the library, our imaging and ISIS toolkits, the
# scanner drivers and isisscan; a CMake package (find_package(isisacq) gives
# isisacq::isisacq and isisacq::imgtk) and a pkg-config file (isisacq.pc).
#
# Layout under the prefix (LIBDIR is lib/, or lib/<triplet>/ for the prefix
# /usr on a multiarch system, as GNUInstallDirs decides):
#   include/isisacq.h            the application's header, with isisacq_version.h
#   include/isisacq/             the imaging toolkit's headers, and our ISIS
#                                toolkit's test controls
#   LIBDIR/                      libisisacq, libimgtk
#   LIBDIR/isisacq/              PIXDFLTN.DLL, which the library finds through
#                                its RUNPATH ($ORIGIN/isisacq)
#   LIBDIR/isisacq/drivers/      driver modules (the SANE bridge)
#   LIBDIR/isisacq/builtin-drivers/  the toolkit's own module (the virtual scanner)
#   share/isisacq/scanners/      the example scanner profiles, which the
#                                toolkit finds relative to its own folder
#   bin/                         isisscan
#   LIBDIR/cmake/isisacq/, LIBDIR/pkgconfig/isisacq.pc
#   share/man/man1/isisscan.1.gz
# On Win32 every DLL and isisscan.exe go to bin/, with the profiles in
# bin/scanners/ beside the toolkit, as Windows applications deploy them.
#
# Every file belongs to an install component, one per Debian package
# (cmake/IsisAcqPackage.cmake): lib (libraries, toolkit, profiles), dev
# (headers, package files, unversioned .so links), tool (isisscan and its
# manual) and sane (the SANE bridge).
#
# The package files are written by hand rather than by install(EXPORT): the
# imported targets need only the installed files, not the build's internal
# interface targets.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ISISACQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/isisacq)
set(ISISACQ_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/isisacq)
if(WIN32)
  # Windows finds DLLs beside the program: all of them go to bin/.
  set(ISISACQ_INSTALL_TOOLKITDIR ${CMAKE_INSTALL_BINDIR})
  set(ISISACQ_INSTALL_PROFILEDIR ${CMAKE_INSTALL_BINDIR}/scanners)
else()
  set(ISISACQ_INSTALL_TOOLKITDIR ${CMAKE_INSTALL_LIBDIR}/isisacq)
  set(ISISACQ_INSTALL_PROFILEDIR ${CMAKE_INSTALL_DATADIR}/isisacq/scanners)
endif()
set(ISISACQ_INSTALL_DRIVERDIR ${ISISACQ_INSTALL_TOOLKITDIR}/drivers)

# ---- Libraries, toolkits, drivers, tools ----------------------------------
if(NOT WIN32)
  # The library finds libimgtk beside it and PIXDFLTN.DLL in its own folder
  # below; the toolkit and the drivers need none of ours. isisscan finds the
  # libraries in ../LIBDIR, except in /usr, where the loader looks anyway.
  if(TARGET isisacq)
    set_target_properties(isisacq PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/isisacq")
  endif()
  if(TARGET isisscan)
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      set_target_properties(isisscan PROPERTIES INSTALL_RPATH "")
    else()
      set_target_properties(isisscan PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
  endif()
  # The installed toolkit finds the profiles where they are installed.
  if(TARGET pixdfltn)
    file(RELATIVE_PATH isisacq_toolkit_to_profiles
      /prefix/${ISISACQ_INSTALL_TOOLKITDIR} /prefix/${ISISACQ_INSTALL_PROFILEDIR})
    target_compile_definitions(pixdfltn PRIVATE
      ISIS_TOOLKIT_INSTALLED_PROFILES="${isisacq_toolkit_to_profiles}")
  endif()
endif()

foreach(target isisacq imgtk)
  if(TARGET ${target})
    install(TARGETS ${target}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
endforeach()
if(WIN32 AND TARGET isisacq)
  # Stdcall callers link the import library made from the decorated names.
  get_target_property(isisacq_stdcall_import isisacq ISISACQ_STDCALL_IMPORT)
  if(isisacq_stdcall_import)
    install(FILES ${isisacq_stdcall_import} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
endif()

if(TARGET pixdfltn)
  install(TARGETS pixdfltn
    RUNTIME DESTINATION ${ISISACQ_INSTALL_TOOLKITDIR} COMPONENT lib
    LIBRARY DESTINATION ${ISISACQ_INSTALL_TOOLKITDIR} COMPONENT lib NAMELINK_SKIP
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()

# Drivers that are libraries of their own go beside the toolkit, driver
# modules (the SANE bridge) into its driver folder, drivers/ beside it, and
# the toolkit's own modules (ISISACQ_BUILTIN_DRIVER: the virtual scanner)
# into builtin-drivers/ beside it, as in the build. The
# SANE bridge (isis_sane) is a component, and a package, of its own: sane.
function(isisacq_install_drivers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set(destination ${ISISACQ_INSTALL_TOOLKITDIR})
      if(type STREQUAL "MODULE_LIBRARY")
        set(destination ${ISISACQ_INSTALL_DRIVERDIR})
        # The toolkit's own modules go into the folder it always reads.
        get_target_property(builtin ${target} ISISACQ_BUILTIN_DRIVER)
        if(builtin)
          set(destination ${ISISACQ_INSTALL_TOOLKITDIR}/builtin-drivers)
        endif()
      endif()
      set(component lib)
      if(target STREQUAL "isis_sane")
        set(component sane)
      endif()
      install(TARGETS ${target}
        RUNTIME DESTINATION ${destination} COMPONENT ${component}
        LIBRARY DESTINATION ${destination} COMPONENT ${component} NAMELINK_SKIP)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    isisacq_install_drivers(${subdir})
  endforeach()
endfunction()
if(EXISTS ${PROJECT_SOURCE_DIR}/drivers/CMakeLists.txt)
  isisacq_install_drivers(${PROJECT_SOURCE_DIR}/drivers)
endif()

if(TARGET isisscan)
  install(TARGETS isisscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

# The example scanner profiles.
file(GLOB isisacq_example_profiles ${PROJECT_SOURCE_DIR}/drivers/virtual/profiles/*.json)
if(isisacq_example_profiles AND TARGET pixdfltn)
  install(FILES ${isisacq_example_profiles} DESTINATION ${ISISACQ_INSTALL_PROFILEDIR}
    COMPONENT lib)
endif()

# ---- Headers and documentation ---------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/include/isisacq.h ${PROJECT_SOURCE_DIR}/include/isis_tags.h
  ${ISISACQ_GENERATED_INCLUDE_DIR}/isisacq_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)
set(isisacq_toolkit_headers
  ${PROJECT_SOURCE_DIR}/platform/imaging/imaging_toolkit.h
  ${PROJECT_SOURCE_DIR}/toolkits/imaging/include/imaging_access.h
  ${PROJECT_SOURCE_DIR}/toolkits/imaging/include/imaging_test_control.h
  ${PROJECT_SOURCE_DIR}/platform/isis/isis_toolkit.h
  ${PROJECT_SOURCE_DIR}/toolkits/isis/include/isis_driver.h
  ${PROJECT_SOURCE_DIR}/toolkits/isis/include/isis_test_control.h)
foreach(header IN LISTS isisacq_toolkit_headers)
  if(EXISTS ${header})
    install(FILES ${header} DESTINATION ${ISISACQ_INSTALL_HEADERDIR} COMPONENT dev)
  endif()
endforeach()
if(TARGET isisscan AND NOT WIN32)
  # The man page (not on Windows, which has no man), compressed as man
  # pages are installed (gzip -n: no name or time stamp in it, so the same
  # page gives the same file).
  find_program(ISISACQ_GZIP gzip REQUIRED)
  set(isisacq_man_gz ${CMAKE_BINARY_DIR}/docs/isisscan.1.gz)
  add_custom_command(OUTPUT ${isisacq_man_gz}
    COMMAND ${ISISACQ_GZIP} -9nc ${ISISACQ_MAN_PAGE} > ${isisacq_man_gz}
    DEPENDS ${ISISACQ_MAN_PAGE} VERBATIM)
  add_custom_target(isisacq_man_page ALL DEPENDS ${isisacq_man_gz})
  install(FILES ${isisacq_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()

# ---- CMake package -----------------------------------------------------------
# Paths in the package are relative to its own folder, so that the prefix can
# be moved (cmake --install --prefix).
file(RELATIVE_PATH isisacq_config_to_prefix
  /prefix/${ISISACQ_INSTALL_CMAKEDIR} /prefix)
if(WIN32)
  set(isisacq_imgtk_location "\${_isisacq_prefix}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:imgtk>")
  set(isisacq_imgtk_implib "\${_isisacq_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:imgtk>")
  set(isisacq_location "\${_isisacq_prefix}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:isisacq>")
  if(isisacq_stdcall_import)
    get_filename_component(isisacq_stdcall_name ${isisacq_stdcall_import} NAME)
    set(isisacq_implib "\${_isisacq_prefix}/${CMAKE_INSTALL_LIBDIR}/${isisacq_stdcall_name}")
  else()
    set(isisacq_implib "\${_isisacq_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:isisacq>")
  endif()
else()
  set(isisacq_imgtk_location "\${_isisacq_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:imgtk>")
  set(isisacq_imgtk_implib "")
  set(isisacq_location "\${_isisacq_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:isisacq>")
  set(isisacq_implib "")
endif()

set(isisacq_config_text [=[
# CMake package of isisacq, scanner acquisition through the ISIS driver
# toolkit. Imported targets:
#   isisacq::isisacq  the library and isisacq.h (links isisacq::imgtk)
#   isisacq::imgtk    the imaging toolkit: bitmaps, readers, file output
# Variables: isisacq_VERSION, isisacq_TOOLKIT_DIR (where PIXDFLTN.DLL and the
# drivers/ folder are installed), isisacq_LIBRARY_DIR (libisisacq, libimgtk),
# isisacq_PROFILE_DIR (the scanner profiles), isisacq_ISISSCAN (the
# command-line tool).
get_filename_component(_isisacq_prefix "${CMAKE_CURRENT_LIST_DIR}/@CONFIG_TO_PREFIX@" ABSOLUTE)

if(NOT TARGET isisacq::imgtk)
  add_library(isisacq::imgtk SHARED IMPORTED)
  set_target_properties(isisacq::imgtk PROPERTIES
    IMPORTED_LOCATION "@IMGTK_LOCATION@"
    INTERFACE_INCLUDE_DIRECTORIES "${_isisacq_prefix}/@HEADERDIR@")
  if(NOT "@IMGTK_IMPLIB@" STREQUAL "")
    set_target_properties(isisacq::imgtk PROPERTIES IMPORTED_IMPLIB "@IMGTK_IMPLIB@")
  endif()
endif()

if(NOT TARGET isisacq::isisacq)
  add_library(isisacq::isisacq SHARED IMPORTED)
  set_target_properties(isisacq::isisacq PROPERTIES
    IMPORTED_LOCATION "@ISISACQ_LOCATION@"
    INTERFACE_INCLUDE_DIRECTORIES "${_isisacq_prefix}/@INCLUDEDIR@"
    INTERFACE_LINK_LIBRARIES isisacq::imgtk)
  if(NOT "@ISISACQ_IMPLIB@" STREQUAL "")
    set_target_properties(isisacq::isisacq PROPERTIES IMPORTED_IMPLIB "@ISISACQ_IMPLIB@")
  endif()
endif()

set(isisacq_TOOLKIT_DIR "${_isisacq_prefix}/@TOOLKITDIR@")
set(isisacq_LIBRARY_DIR "${_isisacq_prefix}/@LIBRARYDIR@")
set(isisacq_PROFILE_DIR "${_isisacq_prefix}/@PROFILEDIR@")
set(isisacq_ISISSCAN "${_isisacq_prefix}/@BINDIR@/isisscan@EXE@")
unset(_isisacq_prefix)
]=])
string(REPLACE "@CONFIG_TO_PREFIX@" "${isisacq_config_to_prefix}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@IMGTK_LOCATION@" "${isisacq_imgtk_location}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@IMGTK_IMPLIB@" "${isisacq_imgtk_implib}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@ISISACQ_LOCATION@" "${isisacq_location}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@ISISACQ_IMPLIB@" "${isisacq_implib}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@HEADERDIR@" "${ISISACQ_INSTALL_HEADERDIR}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@INCLUDEDIR@" "${CMAKE_INSTALL_INCLUDEDIR}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@TOOLKITDIR@" "${ISISACQ_INSTALL_TOOLKITDIR}" isisacq_config_text "${isisacq_config_text}")
if(WIN32)
  string(REPLACE "@LIBRARYDIR@" "${CMAKE_INSTALL_BINDIR}" isisacq_config_text "${isisacq_config_text}")
else()
  string(REPLACE "@LIBRARYDIR@" "${CMAKE_INSTALL_LIBDIR}" isisacq_config_text "${isisacq_config_text}")
endif()
string(REPLACE "@PROFILEDIR@" "${ISISACQ_INSTALL_PROFILEDIR}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@BINDIR@" "${CMAKE_INSTALL_BINDIR}" isisacq_config_text "${isisacq_config_text}")
string(REPLACE "@EXE@" "${CMAKE_EXECUTABLE_SUFFIX}" isisacq_config_text "${isisacq_config_text}")

set(isisacq_package_dir ${CMAKE_BINARY_DIR}/package)
file(GENERATE OUTPUT ${isisacq_package_dir}/isisacqConfig.cmake CONTENT "${isisacq_config_text}")
write_basic_package_version_file(${isisacq_package_dir}/isisacqConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${isisacq_package_dir}/isisacqConfig.cmake
  ${isisacq_package_dir}/isisacqConfigVersion.cmake
  DESTINATION ${ISISACQ_INSTALL_CMAKEDIR} COMPONENT dev)

# ---- pkg-config ----------------------------------------------------------------
# Relative to the .pc file's own folder, like the CMake package.
file(RELATIVE_PATH isisacq_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" isisacq_pc_to_prefix "${isisacq_pc_to_prefix}")
if(WIN32 AND isisacq_stdcall_name)
  string(REGEX REPLACE "^lib(.*)\\.a$" "\\1" isisacq_pc_lib "${isisacq_stdcall_name}")
else()
  set(isisacq_pc_lib isisacq)
endif()
file(WRITE ${isisacq_package_dir}/isisacq.pc
"prefix=\${pcfiledir}/${isisacq_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}
toolkitdir=\${prefix}/${ISISACQ_INSTALL_TOOLKITDIR}
profiledir=\${prefix}/${ISISACQ_INSTALL_PROFILEDIR}

Name: isisacq
Description: Scanner acquisition through the ISIS driver toolkit, with its imaging toolkit
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -l${isisacq_pc_lib} -limgtk
Cflags: -I\${includedir} -I\${includedir}/isisacq
")
install(FILES ${isisacq_package_dir}/isisacq.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)
