# Checks that none of PROGRAMS imports SYMBOL (LISTER lists a program's
# undefined dynamic symbols): a call found at run time, so that the programs
# still load with a toolkit without it.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${LISTER} ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not list the imports of ${program}")
  endif()
  if(listing MATCHES "[ \t]${SYMBOL}[\r\n@]")
    message(FATAL_ERROR "${program} imports ${SYMBOL}")
  endif()
endforeach()
message(STATUS "${SYMBOL} is imported by none of them")
