# Checks that each of PROGRAMS takes nothing from the imaging library but the
# sixteen operations: the undefined imaging names of an ELF program (nm -D
# -u), or the names a PE program imports from libimgtk.dll (objdump -p). A
# reader or test control of our toolkit that the programs use and that
# real_imaging_extras.cpp does not define would be taken from the
# contract-only library, which has none.
set(contract FileRawBegin FileRawEnd FileRawWrite FileSaveBitmap ImageCombinePlanes ImageInvert
  KernelAccessBitmap KernelConvertColorRes KernelCreateBitmap KernelFreeBitmap KernelMemAlloc
  KernelMemCalloc KernelMemFree KernelPutBitmapRow KernelReleaseBitmap KernelSetBitmapPalette)
foreach(program IN LISTS PROGRAMS)
  if(program MATCHES "\\.exe$")
    execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
    # The rows after "DLL Name: libimgtk.dll", up to a blank line.
    string(REGEX MATCH "DLL Name: libimgtk\\.dll[^\n]*\n[^\n]*\n(([ \t]+[^\n]+\n)*)" block
      "${listing}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*@[0-9]+" names "${CMAKE_MATCH_1}")
    list(TRANSFORM names REPLACE "@[0-9]+$" "")
  else()
    execute_process(COMMAND ${NM} -D -u ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
    string(REGEX MATCHALL "U (Kernel|File|Image|Imaging)[A-Z][A-Za-z0-9_]*" names "${listing}")
    list(TRANSFORM names REPLACE "^U " "")
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not list the imports of ${program}")
  endif()
  list(REMOVE_ITEM names ${contract})
  if(names)
    message(FATAL_ERROR "${program} takes ${names} from the imaging library: define it in "
      "tests/support/real_imaging_extras.cpp")
  endif()
endforeach()
list(LENGTH PROGRAMS count)
message(STATUS "${count} programs take only the sixteen operations from the imaging library")
