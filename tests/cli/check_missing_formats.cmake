# Runs TOOL (under EMULATOR when given) for each format the Win32 build has
# no library for: each must exit 3 and say the format is not in this build.
foreach(file page.png page.jpg page.pdf)
  execute_process(COMMAND ${EMULATOR} ${TOOL} --single ${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 3)
    message(FATAL_ERROR "--single ${file}: exit ${status}, not 3\n${out}${err}")
  endif()
  if(NOT err MATCHES "output is not available in this build")
    message(FATAL_ERROR "--single ${file}: no 'not available' message\n${err}")
  endif()
endforeach()
