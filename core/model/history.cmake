# The drop history and its deletion functions.
target_sources(tarnwick_core PRIVATE
  model/history_target.cpp
  model/history_record.cpp
  model/history_record_key.cpp
  model/history_document.cpp
  model/history_deletion_request.cpp
  model/history_deletion.cpp
  model/history_deletion_report.cpp
)

tarnwick_test(core_history_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/history_record_test.cpp
    model/history_document_test.cpp
    model/history_deletion_test.cpp
)
