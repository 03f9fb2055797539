# The application snapshot and its records: session rows, health entries, toasts, the
# Drop in flight and the browse list, and the remote host rows and request books.
target_sources(tarnwick_core PRIVATE
  model/session_entry.cpp
  model/health_entry.cpp
  model/toast.cpp
  model/drop_state.cpp
  model/drop_confirmation.cpp
  model/drop_candidate.cpp
  model/active_browse.cpp
  model/active_drop.cpp
  model/remote_host_rows.cpp
  model/remote_request_books.cpp
  model/app_snapshot.cpp
)

tarnwick_test(core_snapshot_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/toast_test.cpp
    model/active_drop_test.cpp
    model/app_snapshot_test.cpp
    model/remote_host_rows_test.cpp
    model/remote_request_books_test.cpp
)
