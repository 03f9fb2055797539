# Usage events and the usage-sharing disclosure.
target_sources(tarnwick_core PRIVATE
  model/telemetry_event.cpp
  model/telemetry_disclosure.cpp
)

tarnwick_test(core_telemetry_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/telemetry_event_test.cpp
    model/telemetry_disclosure_test.cpp
)
