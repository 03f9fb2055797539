/*
 * Saves the settings, the aliases and the three documents a Drop updates, and turns each result
 * into the outcome the caller reports. Every save first checks whether it must refuse, then writes
 * the file atomically as a blocking job on the context's pool. Failure can come from the job
 * itself or from the save inside it, and the two are answered separately. The settings and aliases
 * mark the run as not durable on anything but success; the Drop documents leave that mark alone
 * and answer with a kind of their own.
 */
#include "src/persistence/document_saves.hpp"

#include <string>

#include "src/persistence/aliases_file.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/history_file.hpp"
#include "src/persistence/last_target_file.hpp"
#include "src/persistence/session_slots_file.hpp"
#include "src/persistence/settings_file.hpp"
#include "support/fatal.hpp"

namespace tarnwick::persistence {

namespace {

using core::PortOutcome;

PortOutcome failed(PortOutcome::Kind kind, std::string message) {
  return PortOutcome{kind, std::move(message)};
}

// Also passes on what the error says was removed, which the overload taking plain text leaves at
// its default.
PortOutcome failed(PortOutcome::Kind kind, const StorageError& error) {
  return PortOutcome{kind, error.display(), error.removed};
}

// The rename put the new document in place; only the flush of its folder failed.
PortOutcome saved_not_flushed(const StorageError& error) {
  return PortOutcome{
      PortOutcome::Kind::SavedNotFlushed,
      "Tarnwick saved " + error.file_name +
          ", but could not flush the data folder to disk afterwards: " + error.cause + "."};
}

// The result has two layers: the outer one tells whether the job ran to its end, the inner one
// whether the save worked. Callers must check the outer one first.
template <DomainFile Kind>
JobResult<support::Result<void, StorageError>> save_blocking(StoreContext& context,
                                                             typename Kind::Document document) {
  // The job holds its own document and its own copies of the folder and file system handles, so it
  // does not reach back into the context while it runs.
  return run_blocking(*context.pool,
                      [dir = context.dir, fs = context.fs, document = std::move(document)] {
                        return atomic_write::save<Kind>(*dir, document, DirectoryFlush::Flush, *fs);
                      });
}

// The settings and the aliases: a refusal when the file could not be read at start, else
// the save; every answer but Done leaves the run not durable.
template <DomainFile Kind>
PortOutcome save_user_document(StoreContext& context, const typename Kind::Document& document,
                               bool refuse, std::string_view refusal) {
  // Refusing comes before any write, so a file that could not be read at start is not replaced.
  if (refuse) {
    context.not_durable = true;
    return failed(PortOutcome::Kind::NotSaved, std::string(refusal));
  }
  auto job = save_blocking<Kind>(context, document);
  if (!job) {
    context.not_durable = true;
    return interrupted_store_outcome(job.error());
  }
  if (!*job) {
    context.not_durable = true;
    // Tested before the general failure, or a document already in place would be reported as not
    // saved.
    if (job->error().only_flush_failed()) return saved_not_flushed(job->error());
    return failed(PortOutcome::Kind::NotSaved, job->error());
  }
  return PortOutcome::done();
}

// The texts are views, so they must outlive the call; the callers here pass string literals.
struct DropDocumentTexts {
  PortOutcome::Kind kind;
  std::string_view refusal;
  std::string_view unfinished;
};

// One kind serves a refusal, an unfinished job and a failed save, so the caller can tell which
// document was affected. Only a failed folder flush answers differently, because the new file is
// then in place.
template <DomainFile Kind>
PortOutcome persist_drop_document(StoreContext& context, const typename Kind::Document& document,
                                  bool refuse, const DropDocumentTexts& texts) {
  if (refuse) return failed(texts.kind, std::string(texts.refusal));
  auto job = save_blocking<Kind>(context, document);
  if (!job) return failed(texts.kind, std::string(texts.unfinished));
  if (!*job && job->error().only_flush_failed()) return saved_not_flushed(job->error());
  if (!*job) return failed(texts.kind, job->error());
  return PortOutcome::done();
}

}  // namespace

// A failed flush counts as in place, since the rename had already happened.
bool document_in_place(const PortOutcome& outcome) {
  return outcome.is_done() || outcome.kind == PortOutcome::Kind::SavedNotFlushed;
}

void log_incomplete_job(std::string_view failure) {
  support::diag("a storage operation did not complete: " + std::string(failure));
}

// The technical cause goes to the log only; the user gets a general message, since an interrupted
// job does not show whether the file was written.
PortOutcome interrupted_store_outcome(std::string_view failure) {
  log_incomplete_job(failure);
  return failed(PortOutcome::Kind::NotSaved,
                "Tarnwick could not finish a storage operation. Your change is kept in memory "
                "but may not have been saved.");
}

PortOutcome save_settings(StoreContext& context, const core::Settings& settings) {
  return save_user_document<SettingsFile>(
      context, settings, context.unreadable_at_start.settings,
      "Tarnwick did not save your settings, because the settings file on disk could not be "
      "read at startup and saving would have written over it.");
}

PortOutcome save_aliases(StoreContext& context, const core::AliasesDocument& aliases) {
  return save_user_document<AliasesFile>(
      context, aliases, context.unreadable_at_start.aliases,
      "Tarnwick did not save your agent choice, because the agent designations file on disk "
      "could not be read at startup and saving would have written over it.");
}

// Here the caller decides on refusal, whereas the settings and aliases take it from what the
// context recorded at start.
PortOutcome persist_last_target(StoreContext& context, const core::LastTargetDocument& document,
                                bool refuse) {
  return persist_drop_document<LastTargetFile>(
      context, document, refuse,
      {PortOutcome::Kind::LastTargetNotSaved,
       "Tarnwick did not save the last successful target because its existing file could not "
       "be safely read or backed up. Reopen Tarnwick after restoring storage access.",
       "Tarnwick could not finish saving the last successful target."});
}

PortOutcome persist_session_slots(StoreContext& context, const core::SessionSlotsDocument& document,
                                  bool refuse) {
  return persist_drop_document<SessionSlotsFile>(
      context, document, refuse,
      {PortOutcome::Kind::SessionSlotNotSaved,
       "Tarnwick did not save the session shortcut because its existing file could not be "
       "safely read or backed up. Reopen Tarnwick after restoring storage access.",
       "Tarnwick could not finish saving the session shortcut."});
}

PortOutcome persist_history(StoreContext& context, const core::HistoryDocument& document,
                            bool refuse) {
  return persist_drop_document<HistoryFile>(
      context, document, refuse,
      {PortOutcome::Kind::HistoryNotSaved,
       "Tarnwick did not save this Drop to History because the existing History file could not "
       "be safely read or backed up. Reopen Tarnwick after restoring storage access.",
       "Tarnwick could not finish saving this Drop to History."});
}

}  // namespace tarnwick::persistence
