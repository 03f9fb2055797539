# tarnwick_test(NAME [DEADLINES] LABEL label... LIBS lib... SOURCES file...)
# Builds one GoogleTest executable and registers it with CTest under its labels
# (unit, integration, browser; concurrency for the tests also run under ThreadSanitizer,
# which the target `concurrency_tests` builds alone).
# DEADLINES marks a test that runs real programs against the system's deadlines. Such
# tests take the one resource lock `real_deadlines`, so that none of them runs beside
# another and eats into its time.
add_custom_target(concurrency_tests)

# Every test runs through tests/launch/with_own_home, which gives it a home of its own
# (the caller's home, shell history and desktop session stay untouched), and reports exit
# status 77, which a test program gives when every test in it was skipped, as "Skipped".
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
  add_test(NAME ${name} COMMAND "${TARNWICK_TEST_LAUNCHER}" ${ARG_COMMAND} ${folder})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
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
