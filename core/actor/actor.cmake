# The core actor: its handle and messages, the run loop, construction and ports,
# publishing, toasts, health entries, domain events, candidate order and the store port.
target_sources(tarnwick_core PRIVATE
  actor/candidate_order.cpp
  actor/toasts.cpp
  actor/health_entries.cpp
  actor/domain_events.cpp
  actor/usage_event.cpp
  actor/store_port.cpp
  actor/ports.cpp
  actor/core_handle.cpp
  actor/core_state.cpp
  actor/publish.cpp
  actor/port_dispatch.cpp
  actor/notices.cpp
  actor/domain_event_handlers.cpp
  actor/settings_update.cpp
  actor/frozen_table.cpp
  actor/core_actor.cpp
  actor/core_build.cpp
)

# Tests that drive the actor from several threads; also run under ThreadSanitizer.
tarnwick_test(core_actor_tests
  LABEL unit concurrency
  LIBS tarnwick_core
  SOURCES
    actor/core_actor_test.cpp
)

if(NOT TARNWICK_SANITIZE STREQUAL "thread")
  tarnwick_test(core_actor_unit_tests
    LABEL unit
    LIBS tarnwick_core
    SOURCES
      actor/candidate_order_test.cpp
      actor/toasts_test.cpp
      actor/health_entries_test.cpp
      actor/port_dispatch_test.cpp
      actor/publish_test.cpp
      actor/domain_events_test.cpp
      actor/settings_update_test.cpp
  )
endif()
