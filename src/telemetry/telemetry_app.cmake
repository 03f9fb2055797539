# Usage sharing's parts that need the application: the service this build is configured
# with, the production sender over the libcurl client, health promotion and the start
# call of setup. Included from src/CMakeLists.txt.
tarnwick_configure_usage_service(
  "${CMAKE_CURRENT_LIST_DIR}/usage_service_build.hpp.in"
  "${TARNWICK_GENERATED_DIR}/src/telemetry/usage_service_build.hpp")

target_sources(tarnwick_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/build_usage_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telemetry_sender_production.cpp
  ${CMAKE_CURRENT_LIST_DIR}/health_reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_telemetry_worker.cpp
)
target_include_directories(tarnwick_app PRIVATE "${TARNWICK_GENERATED_DIR}")
target_link_libraries(tarnwick_app PUBLIC tarnwick_telemetry)

tarnwick_add_test(usage_service_configuration
  COMMAND ${CMAKE_COMMAND} -P "${PROJECT_SOURCE_DIR}/cmake/usage_service_test.cmake")
set_tests_properties(usage_service_configuration PROPERTIES LABELS unit)
