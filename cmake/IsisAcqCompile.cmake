# Compile settings shared by every target.

# Warnings for all our own targets (C and C++ only: not the resource compiler).
function(isisacq_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
endfunction()

# The product library's code: no exceptions, no RTTI.
function(isisacq_product_code target)
  isisacq_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

if(WIN32)
  # Programs and DLLs must start under wine without the compiler's runtime DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  add_compile_options(-fvisibility=hidden)
endif()

# Makes a DLL export its stdcall functions under plain names from a .def
# file (Name = Name@N), and gives stdcall callers an import library made by
# dlltool -k from the decorated names.
function(isisacq_win32_exports target def_file dll_name)
  if(NOT WIN32)
    return()
  endif()
  target_sources(${target} PRIVATE ${def_file})
  file(STRINGS ${def_file} lines REGEX "=")
  set(decorated "LIBRARY ${dll_name}\nEXPORTS\n")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.*= *([A-Za-z0-9_@]+).*$" "\\1" symbol "${line}")
    string(APPEND decorated "  ${symbol}\n")
  endforeach()
  set(import_def ${CMAKE_CURRENT_BINARY_DIR}/${target}_import.def)
  file(WRITE ${import_def} "${decorated}")
  set(import_lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${target}_stdcall.a)
  find_program(ISISACQ_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${ISISACQ_DLLTOOL} -k -d ${import_def} -D ${dll_name} -l ${import_lib}
    BYPRODUCTS ${import_lib}
    COMMENT "Import library for stdcall callers of ${dll_name}")
  set_target_properties(${target} PROPERTIES ISISACQ_STDCALL_IMPORT ${import_lib})
endfunction()

# isisacq_api_target(API TARGET INCLUDE dir LIBS libs...): the target that
# callers link to use TARGET's exports: TARGET itself, or on Win32 its stdcall
# import library (see isisacq_win32_exports) with the include folder and libs.
function(isisacq_api_target api target)
  cmake_parse_arguments(A "" "INCLUDE" "LIBS" ${ARGN})
  if(WIN32)
    get_target_property(import_lib ${target} ISISACQ_STDCALL_IMPORT)
    add_library(${api} INTERFACE)
    target_include_directories(${api} INTERFACE ${A_INCLUDE})
    target_link_libraries(${api} INTERFACE ${import_lib} ${A_LIBS})
    add_dependencies(${api} ${target})
  else()
    add_library(${api} ALIAS ${target})
  endif()
endfunction()

# isisacq_version_resource(target description): on Win32, a version
# resource with the project version in the DLL; nothing elsewhere.
function(isisacq_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(file_name ${target} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${target})
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(prefix STREQUAL "prefix-NOTFOUND")
    set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(suffix STREQUAL "suffix-NOTFOUND")
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  set(ISISACQ_RC_DESCRIPTION "${description}")
  set(ISISACQ_RC_FILE_NAME "${prefix}${file_name}${suffix}")
  set(ISISACQ_RC_INTERNAL_NAME "${file_name}")
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${rc_file})
endfunction()

# isisacq_library_version(target description): the project version on a
# shared library that applications link. On POSIX the file is
# lib<name>.so.MAJOR.MINOR.PATCH, its SONAME lib<name>.so.MAJOR and
# lib<name>.so the link for building against it; on Win32 the DLL keeps its
# name and gets a version resource instead.
function(isisacq_library_version target description)
  if(WIN32)
    isisacq_version_resource(${target} "${description}")
  else()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()
