# tarnwick_test(NAME [DEADLINES] LABEL label... LIBS lib... SOURCES file...)
# Builds one GoogleTest executable and registers it with CTest under its labels
# (unit, integration, browser; concurrency for the tests also run under ThreadSanitizer,
# which the target `concurrency_tests` builds alone).
# DEADLINES marks a test that runs real programs against the system's deadlines. Such
# tests take the one resource lock `real_deadlines`, so that none of them runs beside
# another and eats into its time.
add_custom_target(concurrency_tests)

function(tarnwick_test name)
  cmake_parse_arguments(ARG "DEADLINES" "" "LABEL;LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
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
