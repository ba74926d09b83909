# Renders the man page PAGE with GROFF (man macros, every warning on) and
# fails on any warning; then checks that every long option that HELP_TOOL's
# --help lists is described in the page.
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
foreach(option IN LISTS options)
  # The page spells each hyphen \-.
  string(REPLACE "-" "\\\\-" spelled "${option}")
  if(NOT page MATCHES "${spelled}([^a-z-]|$)")
    message(FATAL_ERROR "${option} (from --help) is not in ${PAGE}")
  endif()
endforeach()
# The SYNOPSIS lists every option too, and ENVIRONMENT every variable in
# VARIABLES (what the toolkit, its drivers and SANE read).
string(REGEX MATCH "\\.SH SYNOPSIS.*\\.SH DESCRIPTION" synopsis "${page}")
foreach(option IN LISTS options)
  string(REPLACE "-" "\\\\-" spelled "${option}")
  if(NOT synopsis MATCHES "${spelled}([^a-z-]|$)")
    message(FATAL_ERROR "${option} (from --help) is not in the SYNOPSIS of ${PAGE}")
  endif()
endforeach()
string(REGEX MATCH "\\.SH ENVIRONMENT.*\\.SH EXAMPLES" environment "${page}")
foreach(variable IN LISTS VARIABLES)
  if(NOT environment MATCHES "\\.B ${variable}\n")
    message(FATAL_ERROR "${variable} is not in the ENVIRONMENT of ${PAGE}")
  endif()
endforeach()
message(STATUS "${PAGE} renders without warnings and describes every option and variable")
