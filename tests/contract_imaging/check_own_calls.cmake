# Checks that LIBRARY (our imaging toolkit) reaches none of the functions it
# defines itself through the dynamic symbol table: in a process where the
# contract-only imaging library, loaded first, defines the same names, such a
# call would land in that library's wrapper and get its meaningless answer.
# Linking the toolkit with -Wl,-Bsymbolic-functions binds its own calls
# inside it.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined
  RESULT_VARIABLE rc1)
execute_process(COMMAND ${OBJDUMP} -R ${LIBRARY} OUTPUT_VARIABLE relocations RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "could not read ${LIBRARY}")
endif()
# Its own C functions: global text symbols ("T"); weak template copies are
# the same code wherever they bind.
string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_]*" rows "${defined}")
set(own_calls "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${row}")
  if(relocations MATCHES "[ \t]${name}(@[@A-Za-z0-9_.]*)?(\\+0x[0-9a-fA-F]+)?[\r\n]")
    list(APPEND own_calls ${name})
  endif()
endforeach()
if(own_calls)
  message(FATAL_ERROR "${LIBRARY} reaches its own ${own_calls} through the dynamic symbol "
    "table: link it with -Wl,-Bsymbolic-functions")
endif()
list(LENGTH rows count)
message(STATUS "none of the ${count} functions of ${LIBRARY} is reached through the symbol table")
