# Drop orchestration: the drop handlers of the core actor, from begin_drop to
# settled, and their tests with the adapters stood in on the port queues.
target_sources(tarnwick_core PRIVATE
  actor/drop_settle.cpp
  actor/drop_failure.cpp
  actor/drop_start.cpp
  actor/drop_probe_reports.cpp
  actor/drop_acts.cpp
  actor/drop_deadlines.cpp
  actor/drop_notices.cpp
  actor/drop_remembered_target.cpp
  actor/drop_staging.cpp
  actor/remote_staging.cpp
  actor/core_actor_drop.cpp
  actor/core_handle_drop.cpp
)

if(NOT TARNWICK_SANITIZE STREQUAL "thread")
  tarnwick_test(core_drop_orchestration_tests
    LABEL unit
    LIBS tarnwick_core
    SOURCES
      actor/drop_orchestration_test.cpp
      actor/drop_staging_test.cpp
  )
endif()

# A Drop through the handle with the actor on its own thread; also run under
# ThreadSanitizer.
tarnwick_test(core_drop_actor_tests
  LABEL unit concurrency
  LIBS tarnwick_core
  SOURCES
    actor/core_actor_drop_test.cpp
    actor/core_actor_staging_test.cpp
)
