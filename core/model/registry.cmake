# The session registry, transport health, capability resolution, the merged session
# rows, targets, the last target and the session-shortcut slots.
target_sources(tarnwick_core PRIVATE
  model/physical_identity.cpp
  model/permission_facts.cpp
  model/ghostty_observation.cpp
  model/capability_blocker.cpp
  model/capability.cpp
  model/terminal_device.cpp
  model/transport_health.cpp
  model/session_judgement.cpp
  model/session_registry.cpp
  model/session_merge.cpp
  model/target.cpp
  model/last_target.cpp
  model/session_slots.cpp
)

tarnwick_test(core_registry_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/capability_test.cpp
    model/session_registry_test.cpp
    model/transport_health_test.cpp
    model/target_test.cpp
    model/session_slots_test.cpp
    model/session_merge_test.cpp
)
