# Runs TOOL (under EMULATOR when given) for each format and option the Win32
# build has no library for: each must exit 3 and say it is not in this build.
foreach(arguments "page.png" "page.jpg" "page.pdf" "page.txt;--ocr;eng" "page.pnm;--auto-rotate")
  execute_process(COMMAND ${EMULATOR} ${TOOL} --single ${arguments}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 3)
    message(FATAL_ERROR "--single ${arguments}: exit ${status}, not 3\n${out}${err}")
  endif()
  if(NOT err MATCHES "not available in this build")
    message(FATAL_ERROR "--single ${arguments}: no 'not available' message\n${err}")
  endif()
endforeach()
