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

# Executions from the final stats, edges from the last coverage line.
set(runs "?")
set(edges "?")
file(STRINGS ${log} stats REGEX "stat::number_of_executed_units: *[0-9]+")
if(stats MATCHES "stat::number_of_executed_units: *([0-9]+)")
  set(runs ${CMAKE_MATCH_1})
endif()
file(STRINGS ${log} coverage REGEX "cov: [0-9]+")
if(coverage)
  list(GET coverage -1 last)
  if(last MATCHES "cov: ([0-9]+)")
    set(edges ${CMAKE_MATCH_1})
  endif()
endif()
get_filename_component(target_name ${TARGET} NAME_WE)
if(status EQUAL 0)
  message("${target_name}: ok, ${runs} executions, ${edges} edges (log ${log})")
  return()
endif()
# The end of the log as it stands (a CMake list would take its brackets and
# semicolons apart).
execute_process(COMMAND tail -n 40 ${log})
message(FATAL_ERROR "${target_name}: FAILED (${status}), ${runs} executions, ${edges} edges "
  "(log ${log})")
