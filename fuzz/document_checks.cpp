/*
 * Ties each kind of data document to the one generic check in check_document_reading. Each
 * function hands its bytes on unchanged and returns the template's 0, while a broken promise
 * aborts inside the template. The kind given as template argument selects the reader and the
 * writer together, so the round trip stays within one format.
 */
#include "fuzz/checks.hpp"
#include "fuzz/document_reading.hpp"
#include "src/capture_store/captures_file.hpp"
#include "src/persistence/aliases_file.hpp"
#include "src/persistence/history_file.hpp"
#include "src/persistence/last_target_file.hpp"
#include "src/persistence/remote_staging_index.hpp"
#include "src/persistence/session_slots_file.hpp"
#include "src/persistence/settings_file.hpp"
#include "src/telemetry/telemetry_queue_file.hpp"

namespace tarnwick::fuzz {

int check_settings_document(const std::uint8_t* data, std::size_t size) {
  // A kind must satisfy persistence::DomainFile, or this does not compile. Its Document type also
  // decides how much is checked: the last comparison, of whole documents, is compiled in only when
  // that type can be compared for equality.
  return check_document_reading<persistence::SettingsFile>(data, size);
}
int check_aliases_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<persistence::AliasesFile>(data, size);
}
int check_history_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<persistence::HistoryFile>(data, size);
}
int check_last_target_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<persistence::LastTargetFile>(data, size);
}
int check_session_slots_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<persistence::SessionSlotsFile>(data, size);
}
int check_captures_index_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<capture_store::CapturesFile>(data, size);
}
int check_remote_staging_index_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<persistence::RemoteStagingIndexFile>(data, size);
}
int check_telemetry_queue_document(const std::uint8_t* data, std::size_t size) {
  return check_document_reading<telemetry::TelemetryQueueFile>(data, size);
}

}  // namespace tarnwick::fuzz
