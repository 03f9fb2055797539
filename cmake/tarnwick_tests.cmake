# tarnwick_test(NAME [DEADLINES] LABEL label... LIBS lib... SOURCES file...)
# Builds one GoogleTest executable and registers it with CTest under its labels
# (unit, integration, browser; concurrency for the tests also run under ThreadSanitizer,
# which the target `concurrency_tests` builds alone).
# DEADLINES marks a test that runs real programs against the system's deadlines. Such
# tests take the one resource lock `real_deadlines`, so that none of them runs beside
# another and eats into its time.
add_custom_target(concurrency_tests)

# Every test runs through tests/launch/with_own_home, given the test's name, which gives it
# a home of its own (the caller's home, shell history and desktop session stay untouched)
# and hands on what it skipped: CTest reports exit status 77, which a test program gives
# when it skipped a test, as "Skipped", unless the run makes a skip a failure.
set(TARNWICK_TEST_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/../tests/launch/with_own_home")
cmake_path(NORMAL_PATH TARNWICK_TEST_LAUNCHER)

# The main function of the GoogleTest programs (tests/launch/test_main.cpp).
add_library(tarnwick_test_main STATIC EXCLUDE_FROM_ALL
            "${CMAKE_CURRENT_LIST_DIR}/../tests/launch/test_main.cpp")
target_link_libraries(tarnwick_test_main PUBLIC GTest::gtest GTest::gmock)

# tarnwick_add_test(NAME COMMAND program [arguments...] [WORKING_DIRECTORY folder])
# Registers one test with CTest, run through the launcher above.
function(tarnwick_add_test name)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(ARG_WORKING_DIRECTORY)
    set(folder WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
  endif()
  add_test(NAME ${name} COMMAND "${TARNWICK_TEST_LAUNCHER}" ${name} ${ARG_COMMAND} ${folder})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The tmux releases the tests that drive tmux run against, beside the machine's own:
# scripts/tmux-releases prepares each in a folder of its own here.
set(TARNWICK_TMUX_RELEASES "${PROJECT_BINARY_DIR}/tmux-releases"
    CACHE PATH "The folder scripts/tmux-releases prepares the tmux releases in")
set(TARNWICK_TMUX_RELEASE_VERSIONS 3.1c 3.5a 3.8)

# tarnwick_tmux_release_tests(NAME FILTER gtest-filter)
# Registers the GoogleTest program of the test NAME once more for each tmux release, each
# running the tests the filter names with that release's tmux first on the PATH (the
# launcher puts it there; the SSH tests give it to the test host's accounts). Each copy
# has the test's labels, time-out and resource locks. A release that was not prepared
# fails the test, naming the script that prepares it.
function(tarnwick_tmux_release_tests name)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  get_test_property(${name} LABELS labels)
  get_test_property(${name} RESOURCE_LOCK locks)
  foreach(version ${TARNWICK_TMUX_RELEASE_VERSIONS})
    string(REPLACE "." "_" suffix "${version}")
    set(copy "${name}_tmux_${suffix}")
    tarnwick_add_test(${copy} COMMAND "$<TARGET_FILE:${name}>" "--gtest_filter=${ARG_FILTER}")
    set_tests_properties(${copy} PROPERTIES LABELS "${labels}" TIMEOUT 600
      ENVIRONMENT "TARNWICK_TEST_TMUX_RELEASE=${TARNWICK_TMUX_RELEASES}/${version}")
    if(locks)
      set_tests_properties(${copy} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
endfunction()

# Test code (test programs and the fixtures they share) is compiled with -O1: it takes
# about a quarter less time than -O2, and how fast a test's own code runs does not
# matter. The code under test keeps the build's own level.
function(tarnwick_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

function(tarnwick_test name)
  cmake_parse_arguments(ARG "DEADLINES" "" "LABEL;LIBS;SOURCES" ${ARGN})
  # The test script runs one of these labels at a time: a test needs exactly one.
  set(kinds 0)
  foreach(kind unit integration browser)
    if(kind IN_LIST ARG_LABEL)
      math(EXPR kinds "${kinds} + 1")
    endif()
  endforeach()
  if(NOT kinds EQUAL 1)
    message(FATAL_ERROR "${name}: give it exactly one of the labels unit, integration, browser")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tarnwick_test_main)
  tarnwick_test_code(${name})
  tarnwick_add_test(${name} COMMAND "$<TARGET_FILE:${name}>")
  # A test that waits forever on a lost reply fails after ten minutes instead of
  # holding the run.
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 600)
  if(ARG_DEADLINES)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK real_deadlines)
  endif()
  if("concurrency" IN_LIST ARG_LABEL)
    add_dependencies(concurrency_tests ${name})
  endif()
endfunction()
