# The permission model, the update policy and the usage-data consent.
target_sources(tarnwick_core PRIVATE
  model/permission_requirement.cpp
  model/permission_state.cpp
  model/permission_entry.cpp
  model/permissions.cpp
  model/permission_port.cpp
  model/permission_domain.cpp
  model/update_policy.cpp
  model/telemetry_consent.cpp
)

tarnwick_test(core_permission_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/permissions_test.cpp
    model/permission_domain_test.cpp
    model/update_policy_test.cpp
    model/telemetry_consent_test.cpp
)
