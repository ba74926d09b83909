# libtiff for the 32-bit Windows target: built from Debian's source package
# of the native libtiff-dev's version by scripts/win32-libtiff into the build
# tree, once, and offered as TIFF::TIFF like the native package. A build
# that cannot get it stops here, saying why: it never goes on without files.
set(ISISACQ_WIN32_TIFF_DIR ${CMAKE_BINARY_DIR}/libtiff)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/win32-libtiff ${ISISACQ_WIN32_TIFF_DIR}
  RESULT_VARIABLE status ERROR_VARIABLE reason OUTPUT_VARIABLE said
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${reason}")
endif()
if(said)
  message(STATUS "${said}")
endif()
add_library(TIFF::TIFF STATIC IMPORTED)
set_target_properties(TIFF::TIFF PROPERTIES
  IMPORTED_LOCATION ${ISISACQ_WIN32_TIFF_DIR}/lib/libtiff.a
  INTERFACE_INCLUDE_DIRECTORIES ${ISISACQ_WIN32_TIFF_DIR}/include)
