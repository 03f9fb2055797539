# The drop machinery: the Drop state machine, its validation points, the pane probe and
# foreground readings, bundle edits and act requests, and payload rendering; with the
# act and probe request records they hand to the adapters.
target_sources(tarnwick_core PRIVATE
  model/act_request.cpp
  model/probe_request.cpp
  actor/pane_probe.cpp
  actor/foreground_reading.cpp
  actor/block_reason.cpp
  actor/validation.cpp
  actor/injection_request.cpp
  actor/drop_payload.cpp
  actor/remote_request_file.cpp
  actor/transport_act.cpp
  actor/drop_flight.cpp
  actor/drop_fsm.cpp
)

tarnwick_test(core_drop_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    actor/pane_probe_test.cpp
    actor/foreground_reading_test.cpp
    actor/block_reason_test.cpp
    actor/validation_test.cpp
    actor/drop_payload_test.cpp
    actor/drop_flight_test.cpp
)
