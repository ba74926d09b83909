# Lists the exports of LIBRARY with LISTER (nm -D --defined-only, or objdump
# -p for a DLL) and checks that they are the sixteen imaging operations and
# nothing else: plain names, or on Win32 the stdcall-decorated ones the
# library imports.
execute_process(COMMAND ${LISTER} ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not list the exports of ${LIBRARY}")
endif()
set(expected FileRawBegin FileRawEnd FileRawWrite FileSaveBitmap ImageCombinePlanes ImageInvert
  KernelAccessBitmap KernelConvertColorRes KernelCreateBitmap KernelFreeBitmap KernelMemAlloc
  KernelMemCalloc KernelMemFree KernelPutBitmapRow KernelReleaseBitmap KernelSetBitmapPalette)

set(exported "")
if(listing MATCHES "Ordinal/Name Pointer")
  # objdump -p: "[   n] Name@N" rows after the table's heading, up to a blank line.
  string(REGEX REPLACE "^.*\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" table "${listing}")
  string(REGEX REPLACE "\n[ \t]*\n.*$" "" table "${table}")
  # No brackets may stay in a CMake list's items.
  string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\][ \t]+" "" table "${table}")
  string(REGEX MATCHALL "[A-Za-z0-9_@]+" rows "${table}")
  foreach(name IN LISTS rows)
    if(NOT name MATCHES "@[0-9]+$")
      message(FATAL_ERROR "${name} is exported undecorated; the library imports Name@N")
    endif()
    string(REGEX REPLACE "@[0-9]+$" "" name "${name}")
    list(APPEND exported ${name})
  endforeach()
else()
  # nm -D --defined-only: "address type name" rows.
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\r\n]+" rows "${listing}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${row}")
    list(APPEND exported ${name})
  endforeach()
endif()

list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "exports differ from the sixteen operations: extra [${extra}], "
    "missing [${missing}]")
endif()
message(STATUS "exactly the sixteen operations are exported")
