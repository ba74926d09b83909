# Checks that the DLL FILE carries a version resource whose FileVersion and
# ProductVersion are VERSION and whose OriginalFilename is NAME (the resource
# strings are UTF-16).
cmake_policy(SET CMP0007 NEW)
# The keys and the short values that follow them; other strings are dropped.
file(STRINGS ${FILE} strings ENCODING UTF-16LE
  REGEX "^(FileVersion|ProductVersion|OriginalFilename|[0-9.]+|[A-Za-z0-9_]+\\.(dll|DLL))$")
foreach(key FileVersion ProductVersion OriginalFilename)
  list(FIND strings ${key} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${FILE} has no ${key} in a version resource")
  endif()
  math(EXPR at "${at} + 1")
  list(GET strings ${at} value)
  if(key STREQUAL "OriginalFilename")
    set(expected ${NAME})
  else()
    set(expected ${VERSION})
  endif()
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${FILE}: ${key} is '${value}', not '${expected}'")
  endif()
endforeach()
message(STATUS "${NAME} carries version ${VERSION}")
