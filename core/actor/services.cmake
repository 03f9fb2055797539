# Core services: the scan schedule and scan reports, remote hosts, the environment report,
# permission requests, and the requests for settings, the prompt library, retention,
# history deletion, SSH hosts, session slots and agent designations.
target_sources(tarnwick_core PRIVATE
  actor/scan_scheduler.cpp
  actor/scan_schedule.cpp
  actor/scan_reports.cpp
  actor/permission_requests.cpp
  actor/environment_report.cpp
  actor/host_designation_requests.cpp
  actor/preference_requests.cpp
  actor/core_actor_services.cpp
  actor/core_handle_services.cpp
  actor/remote_sweeps.cpp
  actor/remote_checks.cpp
  actor/remote_scans.cpp
  actor/session_slot_assignment.cpp
  actor/core_actor_remote.cpp
  actor/core_handle_remote.cpp
)

if(NOT TARNWICK_SANITIZE STREQUAL "thread")
  tarnwick_test(core_services_tests
    LABEL unit
    LIBS tarnwick_core
    SOURCES
      actor/scan_schedule_test.cpp
      actor/permission_requests_test.cpp
      actor/environment_report_test.cpp
      actor/host_designation_requests_test.cpp
      actor/preference_requests_test.cpp
      actor/remote_sweeps_test.cpp
      actor/remote_checks_test.cpp
      actor/remote_scans_test.cpp
      actor/session_slot_assignment_test.cpp
  )
endif()

# The services driven through the handle with the actor on its own thread.
tarnwick_test(core_services_actor_tests
  LABEL unit concurrency
  LIBS tarnwick_core
  SOURCES
    actor/core_services_actor_test.cpp
    actor/core_remote_actor_test.cpp
    actor/core_requests_actor_test.cpp
)
