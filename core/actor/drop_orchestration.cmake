# Drop orchestration: the drop handlers of the core actor, from begin_drop to
# settled, and their tests with the adapters stood in on the port queues.
target_sources(tarnwick_core PRIVATE
  actor/drop_settle.cpp
  actor/drop_failure.cpp
  actor/drop_start.cpp
  actor/drop_probe_reports.cpp
  actor/capability_facts.cpp
  actor/drop_acts.cpp
  actor/drop_deadlines.cpp
  actor/drop_notices.cpp
  actor/drop_remembered_target.cpp
  actor/drop_staging.cpp
  actor/remote_staging.cpp
  actor/core_actor_drop.cpp
  actor/core_handle_drop.cpp
  actor/drop_bundle_edits.cpp
  actor/browse_jump.cpp
  actor/browse_handlers.cpp
  actor/core_actor_browse.cpp
  actor/core_handle_browse.cpp
  actor/drop_intent_json.cpp
  actor/safety_failure_category.cpp
  actor/ghostty_probe.cpp
)

if(NOT TARNWICK_SANITIZE STREQUAL "thread")
  tarnwick_test(core_drop_orchestration_tests
    LABEL unit
    LIBS tarnwick_core
    SOURCES
      actor/drop_orchestration_test.cpp
      actor/drop_staging_test.cpp
      actor/drop_local_path_test.cpp
      actor/drop_safety_test.cpp
      actor/drop_terminal_facts_test.cpp
      actor/capability_facts_test.cpp
  )
endif()

# Bundle edits during a Drop, browse and session jump, on the same stand-in queues.
if(NOT TARNWICK_SANITIZE STREQUAL "thread")
  tarnwick_test(core_browse_tests
    LABEL unit
    LIBS tarnwick_core
    SOURCES
      actor/drop_bundle_edits_test.cpp
      actor/browse_handlers_test.cpp
      actor/drop_intent_json_test.cpp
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
