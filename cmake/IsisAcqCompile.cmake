# Compile settings shared by every target.

# Warnings for all our own targets.
function(isisacq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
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
