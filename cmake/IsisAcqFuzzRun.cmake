# One fuzz target's bounded run, as a test of the fuzz preset (ctest -P):
#   cmake -DTARGET=<program> -DNAME=<name> -DSOURCE_DIR=<repo> -DWORK_DIR=<build>
#         -DSECONDS=<default> -P IsisAcqFuzzRun.cmake
# Runs the target for FUZZ_SECONDS (from the environment; SECONDS unless
# set) on its seed corpus fuzz/corpus/<name> with fuzz/<name>.dict where
# there is one. New inputs go to <build>/corpus/<name>, crash reproducers and
# the log to <build>/findings/<name>/. Fails when the target crashes, leaks
# or times out (10 s an input), with the end of its log.
foreach(variable TARGET NAME SOURCE_DIR WORK_DIR SECONDS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "IsisAcqFuzzRun.cmake: -D${variable}= is missing")
  endif()
endforeach()
if(DEFINED ENV{FUZZ_SECONDS} AND NOT "$ENV{FUZZ_SECONDS}" STREQUAL "")
  set(SECONDS $ENV{FUZZ_SECONDS})
endif()

set(work ${WORK_DIR}/corpus/${NAME})
set(findings ${WORK_DIR}/findings/${NAME})
set(log ${findings}/log)
file(MAKE_DIRECTORY ${work} ${findings})
set(extra)
if(EXISTS ${SOURCE_DIR}/fuzz/${NAME}.dict)
  list(APPEND extra -dict=${SOURCE_DIR}/fuzz/${NAME}.dict)
endif()
execute_process(
  COMMAND ${TARGET} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix=${findings}/ ${extra}
    ${work} ${SOURCE_DIR}/fuzz/corpus/${NAME}
  RESULT_VARIABLE status
  OUTPUT_FILE ${log}
  ERROR_FILE ${log})

file(STRINGS ${log} lines)
set(runs "?")
set(edges "?")
foreach(line IN LISTS lines)
  if(line MATCHES "stat::number_of_executed_units: *([0-9]+)")
    set(runs ${CMAKE_MATCH_1})
  endif()
  if(line MATCHES "cov: ([0-9]+)")
    set(edges ${CMAKE_MATCH_1})
  endif()
endforeach()
get_filename_component(target_name ${TARGET} NAME_WE)
if(status EQUAL 0)
  message("${target_name}: ok, ${runs} executions, ${edges} edges (log ${log})")
  return()
endif()
list(LENGTH lines count)
set(from 0)
if(count GREATER 40)
  math(EXPR from "${count} - 40")
endif()
list(SUBLIST lines ${from} -1 tail)
list(JOIN tail "\n" tail)
message(FATAL_ERROR
  "${target_name}: FAILED (${status}), ${runs} executions, ${edges} edges (log ${log})\n${tail}")
