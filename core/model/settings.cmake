# The settings and the prompt library they carry.
target_sources(tarnwick_core PRIVATE
  model/retention_days.cpp
  model/settings_enumerations.cpp
  model/settings.cpp
  model/prompt_library_record.cpp
  model/prompt_library.cpp
  model/prompt_library_outcome.cpp
  model/prompt_library_edit.cpp
  model/prompt_library_apply.cpp
  model/prompt_library_draft.cpp
)

tarnwick_test(core_settings_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/settings_test.cpp
    model/prompt_library_test.cpp
    model/prompt_library_edit_test.cpp
    model/prompt_library_apply_test.cpp
    model/prompt_library_draft_test.cpp
)
