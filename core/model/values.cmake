# Sessions, agents, remote hosts, context bundles and prompt templates.
target_sources(tarnwick_core PRIVATE
  model/transport.cpp
  model/session_key.cpp
  model/server_instance_id.cpp
  model/socket_ref.cpp
  model/tmux_client.cpp
  model/agent_enumerations.cpp
  model/ghostty_session_fact.cpp
  model/session_observation.cpp
  model/scan_result.cpp
  model/unsigned_decimal.cpp
  model/core_error.cpp
  model/shell_word.cpp
  model/remote_host.cpp
  model/remote_host_rules.cpp
  model/remote_tmux_version.cpp
  model/remote_failure_class.cpp
  model/remote_health_failure.cpp
  model/manual_agent.cpp
  model/aliases_document.cpp
  model/context_bundle.cpp
  model/context_input.cpp
  model/prompt_template.cpp
)

tarnwick_test(core_values_tests
  LABEL unit
  LIBS tarnwick_core
  SOURCES
    model/session_key_test.cpp
    model/server_instance_id_test.cpp
    model/socket_ref_test.cpp
    model/scan_result_test.cpp
    model/remote_host_test.cpp
    model/remote_host_rules_test.cpp
    model/shell_word_test.cpp
    model/remote_tmux_version_test.cpp
    model/remote_failure_class_test.cpp
    model/aliases_document_test.cpp
    model/context_bundle_test.cpp
    model/context_input_test.cpp
    model/prompt_template_test.cpp
    model/probe_request_test.cpp
)
