# GoogleTest suites. Native builds use the system GoogleTest; the Win32 build
# compiles GoogleTest's sources with the cross compiler.
include(GoogleTest)
if(WIN32)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# isisacq_add_test(NAME SOURCES... [LIBS libs...] [RUN_IN dir] [IMAGING target]
#                  [PREFIX text] [TIMEOUT seconds])
# RUN_IN puts the program in another folder than bin/ (one without
# PIXDFLTN.DLL, or with a different one) and runs it there. IMAGING names an
# imaging library in the RUN_IN folder that the program runs with in place of
# our toolkit: the program looks for libraries in its own folder first, and
# on Win32 our toolkit is not copied there. PREFIX goes before the name of
# each of the program's cases (for sources built into a second program).
# TIMEOUT (300 s unless given) ends a case that hangs; the test presets run
# such a case again, up to twice. Under wine every case needs the wine
# fixture (tests/CMakeLists.txt).
function(isisacq_add_test name)
  cmake_parse_arguments(T "" "RUN_IN;IMAGING;PREFIX;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS}
    ${PROJECT_SOURCE_DIR}/tests/support/test_settings_folder.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    ISISACQ_TEST_SETTINGS_DIR="${CMAKE_BINARY_DIR}/test-settings/${name}")
  isisacq_warnings(${name})
  set(workdir ${ISISACQ_BIN_DIR})
  if(T_RUN_IN)
    set(workdir ${T_RUN_IN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${workdir})
    set(imaging $<TARGET_FILE:imgtk>)
    if(T_IMAGING)
      set(imaging "")
      add_dependencies(${name} ${T_IMAGING})
      if(NOT WIN32)
        set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
      endif()
    endif()
    if(WIN32)
      # Windows finds DLLs beside the program: give it ours, not the toolkit.
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:isisacq> ${imaging} ${workdir})
    endif()
  endif()
  set(fixture)
  if(WIN32)
    set(fixture FIXTURES_REQUIRED wine)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    # Each program keeps its scanners' stored settings to itself (as
    # test_settings_folder.cpp does when the program runs by hand).
    PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "ISIS_SCANNER_SETTINGS=${CMAKE_BINARY_DIR}/test-settings/${name}"
      ${fixture})
endfunction()

# isisacq_require_fixture(fixture): every test that add_test made so far in
# the other folders needs fixture. set_tests_properties reaches only the
# calling folder's tests, so the requirement is written into a file that
# ctest includes as it reads this folder's tests (before them): call it from
# the folder whose tests ctest reads last. (isisacq_add_test's cases, and
# the calling folder's tests, take the fixture themselves.)
function(isisacq_require_fixture fixture)
  set(names)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    if(dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      set(tests)
    endif()
    foreach(test IN LISTS tests)
      string(APPEND names " [=[${test}]=]")
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  if(NOT names)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/require_${fixture}.cmake)
  file(WRITE ${script} "set_tests_properties(${names} PROPERTIES FIXTURES_REQUIRED ${fixture})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# What the tests of a library's exports list them with: objdump -p for a
# DLL, nm -D --defined-only for a shared library; and objdump for ELF files.
if(WIN32)
  find_program(ISISACQ_OBJDUMP NAMES i686-w64-mingw32-objdump objdump REQUIRED)
  set(ISISACQ_EXPORT_LISTER "${ISISACQ_OBJDUMP};-p")
else()
  find_program(ISISACQ_NM NAMES nm REQUIRED)
  find_program(ISISACQ_ELF_OBJDUMP NAMES objdump REQUIRED)
  set(ISISACQ_EXPORT_LISTER "${ISISACQ_NM};-D;--defined-only")
endif()
