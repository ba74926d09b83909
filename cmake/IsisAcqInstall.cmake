# Installation: the header, the library, our imaging and ISIS toolkits, the
# scanner drivers and isisscan; a CMake package (find_package(isisacq) gives
# isisacq::isisacq and isisacq::imgtk) and a pkg-config file (isisacq.pc).
#
# Layout under the prefix:
#   include/isisacq.h            the application's header, with isisacq_version.h
#   include/isisacq/             the imaging toolkit's headers, and our ISIS
#                                toolkit's test controls
#   lib/                         libisisacq, libimgtk; on POSIX also
#                                PIXDFLTN.DLL and the drivers, which the
#                                library finds through its RUNPATH ($ORIGIN)
#   bin/                         isisscan; on Win32 every DLL
#   <toolkit folder>/scanners/   the example scanner profiles
#   lib/cmake/isisacq/, lib/pkgconfig/isisacq.pc
#   share/man/man1/isisscan.1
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
else()
  set(ISISACQ_INSTALL_TOOLKITDIR ${CMAKE_INSTALL_LIBDIR})
endif()

# ---- Libraries, toolkits, drivers, tools ----------------------------------
if(NOT WIN32)
  # Installed libraries find each other, and the library finds PIXDFLTN.DLL,
  # in their own folder.
  foreach(target isisacq imgtk pixdfltn)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endforeach()
endif()

foreach(target isisacq imgtk)
  if(TARGET ${target})
    install(TARGETS ${target}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
if(WIN32 AND TARGET isisacq)
  # Stdcall callers link the import library made from the decorated names.
  get_target_property(isisacq_stdcall_import isisacq ISISACQ_STDCALL_IMPORT)
  if(isisacq_stdcall_import)
    install(FILES ${isisacq_stdcall_import} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

if(TARGET pixdfltn)
  install(TARGETS pixdfltn
    RUNTIME DESTINATION ${ISISACQ_INSTALL_TOOLKITDIR}
    LIBRARY DESTINATION ${ISISACQ_INSTALL_TOOLKITDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# Drivers that are libraries of their own go beside the toolkit, driver
# modules (the SANE bridge) into its driver folder, drivers/ beside it, as in
# the build; drivers built into the toolkit have nothing to install.
function(isisacq_install_drivers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set(destination ${ISISACQ_INSTALL_TOOLKITDIR})
      if(type STREQUAL "MODULE_LIBRARY")
        set(destination ${ISISACQ_INSTALL_TOOLKITDIR}/drivers)
      endif()
      if(NOT WIN32)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      endif()
      install(TARGETS ${target}
        RUNTIME DESTINATION ${destination}
        LIBRARY DESTINATION ${destination})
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
  install(TARGETS isisscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The example scanner profiles, in the toolkit's default profile folder
# (scanners/ beside PIXDFLTN.DLL), as in the build.
file(GLOB isisacq_example_profiles ${PROJECT_SOURCE_DIR}/drivers/virtual/profiles/*.json)
if(isisacq_example_profiles AND TARGET pixdfltn)
  install(FILES ${isisacq_example_profiles} DESTINATION ${ISISACQ_INSTALL_TOOLKITDIR}/scanners)
endif()

# ---- Headers and documentation ---------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/include/isisacq.h ${PROJECT_SOURCE_DIR}/include/isis_tags.h
  ${ISISACQ_GENERATED_INCLUDE_DIR}/isisacq_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(isisacq_toolkit_headers
  ${PROJECT_SOURCE_DIR}/platform/imaging/imaging_toolkit.h
  ${PROJECT_SOURCE_DIR}/toolkits/imaging/include/imaging_access.h
  ${PROJECT_SOURCE_DIR}/toolkits/imaging/include/imaging_test_control.h
  ${PROJECT_SOURCE_DIR}/platform/isis/isis_toolkit.h
  ${PROJECT_SOURCE_DIR}/toolkits/isis/include/isis_test_control.h)
foreach(header IN LISTS isisacq_toolkit_headers)
  if(EXISTS ${header})
    install(FILES ${header} DESTINATION ${ISISACQ_INSTALL_HEADERDIR})
  endif()
endforeach()
if(TARGET isisscan)
  install(FILES ${ISISACQ_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
foreach(doc README.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${doc})
    install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()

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
# drivers are installed), isisacq_ISISSCAN (the command-line tool).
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
  DESTINATION ${ISISACQ_INSTALL_CMAKEDIR})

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

Name: isisacq
Description: Scanner acquisition through the ISIS driver toolkit, with its imaging toolkit
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -l${isisacq_pc_lib} -limgtk
Cflags: -I\${includedir} -I\${includedir}/isisacq
")
install(FILES ${isisacq_package_dir}/isisacq.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
