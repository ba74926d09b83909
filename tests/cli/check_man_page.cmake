# Renders the man page PAGE with GROFF (man macros, every warning on) and
# fails on any warning; then checks the page against HELP_TOOL's --help,
# which the tool makes from its option table: every option there is
# described in the page and in its SYNOPSIS, and the page's OPTIONS and
# SYNOPSIS name no option the tool does not have.
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
  RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff does not render ${PAGE} cleanly (exit ${rc}):\n${warnings}")
endif()

execute_process(COMMAND ${HELP_TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HELP_TOOL} --help failed")
endif()
file(READ ${PAGE} page)
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
list(REMOVE_DUPLICATES options)
if(options STREQUAL "")
  message(FATAL_ERROR "no options found in the --help text")
endif()
# Every option is on the page and in its SYNOPSIS, and ENVIRONMENT names
# every variable in VARIABLES (what the toolkit, its drivers and SANE read).
string(REGEX MATCH "\\.SH SYNOPSIS.*\\.SH DESCRIPTION" synopsis "${page}")
foreach(option IN LISTS options)
  # The page spells each hyphen \-.
  string(REPLACE "-" "\\\\-" spelled "${option}")
  if(NOT page MATCHES "${spelled}([^a-z-]|$)")
    message(FATAL_ERROR "${option} (from --help) is not in ${PAGE}")
  endif()
  if(NOT synopsis MATCHES "${spelled}([^a-z-]|$)")
    message(FATAL_ERROR "${option} (from --help) is not in the SYNOPSIS of ${PAGE}")
  endif()
endforeach()
# The other way: each option the OPTIONS section or the SYNOPSIS names is
# one of the tool's (a device's own --NAME is in capitals), and each entry
# of OPTIONS that begins with a letter option names one of the tool's.
# Lines in italics (.RI, .IR) quote messages and a device's own options.
string(REGEX MATCH "\\.SH OPTIONS.*\\.SH JSON" described "${page}")
string(REGEX REPLACE "\n\\.(RI|IR) [^\n]*" "" plain "${synopsis}${described}")
string(REGEX MATCHALL "\\\\-\\\\-[a-z]+(\\\\-[a-z]+)*" named "${plain}")
list(REMOVE_DUPLICATES named)
foreach(spelled IN LISTS named)
  string(REPLACE "\\-" "-" option "${spelled}")
  # A shortened name (--reso) is the prefix of one option, as the tool takes it.
  set(fits 0)
  foreach(known IN LISTS options)
    string(FIND "${known}" "${option}" at)
    if(at EQUAL 0)
      math(EXPR fits "${fits} + 1")
    endif()
  endforeach()
  if(NOT option IN_LIST options AND NOT fits EQUAL 1)
    message(FATAL_ERROR "${PAGE} describes ${option}, which --help does not list")
  endif()
endforeach()
string(REGEX MATCHALL "  -[A-Za-z], --" help_letters "${help}")
string(REGEX MATCHALL "\n\\.TP\n\\.B[RI]? \\\\-[A-Za-z][^\n]*" entries "${described}")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\\\-([A-Za-z])" letter "${entry}")
  set(letter "${CMAKE_MATCH_1}")
  if(NOT help MATCHES "  -${letter}, --")
    message(FATAL_ERROR "${PAGE} describes -${letter}, which --help does not list")
  endif()
endforeach()
foreach(letter IN LISTS help_letters)
  string(SUBSTRING "${letter}" 3 1 letter)
  if(NOT described MATCHES "\n\\.B[RI]? [^\n]*\\\\-${letter}[ \"\n]")
    message(FATAL_ERROR "-${letter} (from --help) is not in the OPTIONS of ${PAGE}")
  endif()
endforeach()
string(REGEX MATCH "\\.SH ENVIRONMENT.*\\.SH EXAMPLES" environment "${page}")
foreach(variable IN LISTS VARIABLES)
  if(NOT environment MATCHES "\\.B ${variable}\n")
    message(FATAL_ERROR "${variable} is not in the ENVIRONMENT of ${PAGE}")
  endif()
endforeach()
message(STATUS "${PAGE} renders without warnings and describes every option and variable")
