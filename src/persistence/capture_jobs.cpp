/*
 * Carries out the capture jobs: cleanup at startup, pinning and releasing the captures of a drop,
 * and deletion. A job is cut into steps that run_step hands to the blocking pool and waits for, so
 * the steps of a job do not overlap and the totals between them need no lock. Step results are
 * folded into a PortOutcome, and a failed index or history save also sets context.not_durable. A
 * deletion needs the answer of save_deletion_history first, because delete_captures takes it as an
 * argument; it then plans, deletes in batches and answers the ticket.
 */
#include "src/persistence/capture_jobs.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/model/overloaded.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/document_saves.hpp"
#include "src/persistence/startup_sweep.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::persistence {

namespace {

using core::PortOutcome;

// One blocking step of a capture job, after the document saves queued meanwhile.
template <typename F>
auto run_step(StoreContext& context, F work) {
  // Called before the first step too, and on the calling thread. Work waiting here gets its turn
  // between two batches and does not have to wait for the whole job.
  if (context.between_steps) context.between_steps();
  return run_blocking(*context.pool, std::move(work));
}

std::string joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (const auto& sentence : sentences) {
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

// The cleanup of unreferenced captures; adds its problem sentence, if any.
void clean_captures(StoreContext& context, const core::persist::StartupSweep& job,
                    std::vector<std::string>& problems) {
  auto store = context.capture_store;
  std::uint64_t failed_operations = 0;
  std::uint64_t index_save_failures = 0;
  std::uint64_t preserved_png = 0;

  auto prompt_files = run_step(context, [store, at = job.at, retention = job.retention] {
    return store->cleanup_prompt_files(at, retention);
  });
  // A step that did not complete has no count to give, so it is taken as one failed operation; the
  // cleanup goes on with the inventory.
  failed_operations += prompt_files ? *prompt_files : 1;

  auto inventory = run_step(context, [store] { return store->inventory(); });
  // Two checks: that the step completed, and that it returned an inventory. Without one there are
  // no batches, and the missing inventory counts as one failure.
  if (inventory && *inventory) {
    preserved_png = (*inventory)->preserved_unindexed_png;
    failed_operations += (*inventory)->failures;

    // Shared with each batch's job rather than copied into it: the set grows to the size
    // of the index, and the worker changes it only between jobs.
    auto handled = std::make_shared<std::set<std::string>>();
    CleanupCursor from;
    for (;;) {
      auto batch =
          run_step(context, [store, from, at = job.at, retention = job.retention,
                             seen = std::shared_ptr<const std::set<std::string>>(handled)] {
            return store->cleanup_batch(*seen, from, retention, at);
          });
      if (!batch) {
        failed_operations += 1;
        break;
      }
      // The batch has finished by now, so nothing reads the set while it grows. The next batch
      // gets these ids along with the cursor to continue from.
      handled->insert(batch->handled.begin(), batch->handled.end());
      from = batch->next;
      failed_operations += batch->failures;
      if (batch->index_save_failed) index_save_failures += 1;
      // After a failed index save no further batch is started; what is left waits for the next
      // launch.
      if (batch->reached_end || batch->index_save_failed) break;
    }
  } else {
    failed_operations += 1;
  }

  if (index_save_failures > 0) context.not_durable = true;
  // Index saves count as operations here: two prompt files, one failure in a batch and one failed
  // index save are reported as 4.
  if (failed_operations + index_save_failures > 0) {
    problems.push_back("Could not finish " +
                       std::to_string(failed_operations + index_save_failures) +
                       " capture cleanup operation(s); Tarnwick will retry next launch.");
  }
  // Files kept on purpose are logged and do not make the cleanup incomplete.
  if (preserved_png > 0) {
    support::diag("capture cleanup preserved " + std::to_string(preserved_png) +
                  " unindexed PNG file(s)");
  }
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::uint64_t count(const std::vector<std::string>& ids) { return ids.size(); }

// Takes the plan's references to screenshots of the user's out of the index, slice by
// slice, once its files are gone. A reference left behind is one more record in a full
// index, so a slice that cannot be saved is told as an index that could not be saved.
void forget_references(StoreContext& context, const std::shared_ptr<const DeletionPlan>& plan,
                       core::CaptureDeletionOutcome& outcome) {
  auto store = context.capture_store;
  const std::size_t references = plan->reference_ids.size();
  // The last slice is cut short at the end of the list, and a plan without references makes no
  // step at all. Slices saved before a failure stay saved.
  for (std::size_t begin = 0; begin < references; begin += kDeletionBatchSize) {
    const std::size_t end = std::min(references, begin + kDeletionBatchSize);
    auto batch = run_step(
        context, [store, plan, begin, end] { return store->forget_references(plan, begin, end); });
    if (!batch) log_incomplete_job(batch.error());
    if (!batch || batch->index_save_failed) {
      outcome.index_save_failed = true;
      return;
    }
  }
}

}  // namespace

PortOutcome run_startup_sweep(StoreContext& context, const core::persist::StartupSweep& job) {
  std::vector<std::string> problems;

  auto sweep = run_step(context, [dir = context.dir] { return sweep::sweep_temp_files(*dir); });
  // Set whatever the sweep returned, even when the step did not complete.
  context.dir->mark_swept();
  // Three levels of failure are told apart: the step did not complete, the sweep returned an
  // error, or it ran and some files could not be removed. None of them stops the capture cleanup
  // below.
  if (!sweep) {
    log_incomplete_job(sweep.error());
    problems.push_back(
        "Tarnwick could not finish a storage operation. Tarnwick will retry startup cleanup "
        "next launch.");
  } else if (!*sweep) {
    problems.push_back(sweep->error().display());
  } else if ((*sweep)->failed > 0) {
    problems.push_back("Could not remove " + std::to_string((*sweep)->failed) +
                       " leftover temporary file(s).");
  }

  if (!context.capture_store) {
    problems.push_back(
        "Capture and diagnostic-log cleanup was unavailable; Tarnwick will retry next launch.");
  } else {
    clean_captures(context, job, problems);
    auto rotation = run_step(context, [store = context.capture_store, at = job.at] {
      return store->rotate_diagnostic_logs(at);
    });
    // As in clean_captures, a step that did not complete counts as one.
    const std::uint64_t not_rotated = rotation ? *rotation : 1;
    if (not_rotated > 0) {
      problems.push_back("Could not rotate " + std::to_string(not_rotated) +
                         " diagnostic log file(s); Tarnwick will retry next launch.");
    }
  }

  if (problems.empty()) return PortOutcome::done();
  return PortOutcome{PortOutcome::Kind::CleanupIncomplete, joined(problems)};
}

PortOutcome pin_captures(StoreContext& context, const core::persist::PinCaptures& job) {
  // Without a store there is no index to pin in, so the job has nothing to do and is not a
  // failure.
  if (!context.capture_store) return PortOutcome::done();
  auto pinned = run_step(context, [store = context.capture_store, ids = job.capture_ids] {
    return store->pin_active_drop_batch(ids);
  });
  if (!pinned) return interrupted_store_outcome(pinned.error());
  // An id missing from the index is logged and the drop is not held up by it.
  if (pinned->not_indexed > 0) {
    support::diag(job.drop_id + " joined " + std::to_string(pinned->not_indexed) +
                  " capture id(s) that were not present in the capture index");
  }
  return PortOutcome::done();
}

PortOutcome release_captures(StoreContext& context, const core::persist::ReleaseCaptures& job) {
  if (!context.capture_store) return PortOutcome::done();
  std::vector<std::string> ids = job.release.capture_ids;
  // Captures the drop still had and those removed from it are released together in one step.
  append(ids, job.release.removed_captures);
  auto released = run_step(context, [store = context.capture_store, ids] {
    return store->release_active_drop_batch(ids);
  });
  if (!released) {
    // Whether the release reached the index is not known after an interrupted step, so it is
    // treated as not saved.
    context.not_durable = true;
    return interrupted_store_outcome(released.error());
  }
  // Looked at before the rollbacks, so that an index that was not saved is the failure reported
  // when both occur.
  if (!released->index_saved) {
    context.not_durable = true;
    support::diag("a capture reference could not be released: " +
                  released->index_saved.error().display());
    return PortOutcome{PortOutcome::Kind::NotSaved,
                       "Tarnwick could not record that a drop had finished with a screenshot, so "
                       "that screenshot will not be cleaned up automatically until the next "
                       "launch."};
  }
  if (released->not_indexed > 0) {
    support::diag(job.release.drop_id.display() + " ended with " +
                  std::to_string(released->not_indexed) +
                  " capture id(s) that were not present in the capture index");
  }
  // The index was saved at this point, so the outcome reports the problem without marking the
  // context as not durable.
  if (released->rollbacks_failed > 0) {
    return PortOutcome{PortOutcome::Kind::ScreenshotRecordsNotUpdated,
                       "Tarnwick could not finish updating its screenshot records."};
  }
  return PortOutcome::done();
}

bool save_deletion_history(StoreContext& context, const core::CaptureDeletionWork& work) {
  // With no history to write there is nothing that could be out of date, which counts as saved.
  if (!work.history) return true;
  const PortOutcome saved =
      persist_history(context, *work.history, context.unreadable_at_start.history);
  // Two separate questions are asked of the outcome: anything short of done marks the context as
  // not durable, while the caller learns whether the document is in place.
  if (!saved.is_done()) context.not_durable = true;
  return document_in_place(saved);
}

PortOutcome delete_captures(StoreContext& context, const core::persist::DeleteCaptures& job,
                            bool history_saved) {
  const core::CaptureDeletionWork& work = job.work;
  core::CaptureDeletionOutcome outcome;
  outcome.history_saved = history_saved;

  if (auto store = context.capture_store) {
    outcome.store_reachable = true;
    outcome.root = support::to_valid_utf8(store->root().native());
    auto planned = run_step(context, [store, scope = work.scope, at = work.at] {
      // All passes no retention, so age does not limit the plan; OlderThan passes its own; Ids
      // goes to the planner that takes a list. The scope is captured by value, so the step does
      // not depend on the job.
      return std::visit(core::Overloaded{[&](const core::CaptureDeletionScope::All&) {
                                           return store->plan_deletion(std::nullopt, at);
                                         },
                                         [&](const core::CaptureDeletionScope::OlderThan& older) {
                                           return store->plan_deletion(older.retention, at);
                                         },
                                         [&](const core::CaptureDeletionScope::Ids& ids) {
                                           return store->plan_deletion_of(ids.capture_ids, at);
                                         }},
                        scope.value);
    });
    if (!planned) {
      log_incomplete_job(planned.error());
      // A store that could not produce a plan is reported as unreachable, and the planned figures
      // keep their defaults.
      outcome.store_reachable = false;
    } else {
      // The batches share this one plan and pass positions in it, which saves copying the ids into
      // each step. It is const because the steps and this function both read it.
      auto plan = std::make_shared<const DeletionPlan>(std::move(*planned));
      outcome.oldest_created_at = plan->oldest_created_at;
      outcome.newest_created_at = plan->newest_created_at;
      outcome.images_planned = plan->planned;
      outcome.bytes = plan->bytes;
      outcome.protected_kept = plan->protected_kept;

      // Without execute the job ends with the planned figures above, and nothing is deleted.
      if (work.execute) {
        DeletionBatchReport totals;
        const std::size_t records = plan->record_ids.size();
        for (std::size_t begin = 0; begin < records; begin += kDeletionBatchSize) {
          // If the batch size were 3, seven records would go as [0, 3), [3, 6) and [6, 7).
          const std::size_t end = std::min(records, begin + kDeletionBatchSize);
          auto batch = run_step(context, [store, plan, begin, end] {
            return store->execute_deletion_batch(plan, begin, end);
          });
          // Puts the ids from a position to the end among those not attempted, so that stopping
          // early still accounts for the rest of the plan.
          const auto rest = [&](std::size_t from) {
            totals.not_attempted.insert(
                totals.not_attempted.end(),
                plan->record_ids.begin() + static_cast<std::ptrdiff_t>(from),
                plan->record_ids.end());
          };
          // How far an interrupted step got is unknown, so its whole range counts as failed. In
          // the example above, a break in [3, 6) gives three failed and one not attempted.
          if (!batch) {
            totals.failed.insert(totals.failed.end(),
                                 plan->record_ids.begin() + static_cast<std::ptrdiff_t>(begin),
                                 plan->record_ids.begin() + static_cast<std::ptrdiff_t>(end));
            rest(end);
            break;
          }
          append(totals.deleted, batch->deleted);
          append(totals.already_missing, batch->already_missing);
          append(totals.failed, batch->failed);
          append(totals.not_attempted, batch->not_attempted);
          // Checked after the lists are added, so what this batch did is still reported before the
          // loop stops.
          if (batch->index_save_failed) {
            outcome.index_save_failed = true;
            rest(end);
            break;
          }
        }
        outcome.deleted = count(totals.deleted);
        outcome.already_missing = count(totals.already_missing);
        outcome.failed = count(totals.failed);
        outcome.not_attempted = count(totals.not_attempted);
        // References go last, and not after a run that stopped with records left or could not save
        // the index. A plan with no records passes this test and still has its references
        // forgotten.
        if (totals.not_attempted.empty() && !outcome.index_save_failed) {
          forget_references(context, plan, outcome);
        }
      }
    }
  }

  if (!outcome.history_saved || outcome.index_save_failed) context.not_durable = true;
  // A request that deletes nothing can be clean without a store; one that executes cannot.
  const bool clean = outcome.history_saved && outcome.failed == 0 && !outcome.index_save_failed &&
                     (!work.execute || outcome.store_reachable);
  // Answered on every path, with or without a store, so that whoever waits on the ticket gets the
  // figures. Once they are received, the failures in them are not reported a second time through
  // the PortOutcome.
  const bool received = work.ticket.answer(outcome);
  if (received || clean) return PortOutcome::done();
  return PortOutcome{PortOutcome::Kind::NotSaved,
                     "Tarnwick could not finish deleting from History. Some Drops or screenshots "
                     "may remain."};
}

}  // namespace tarnwick::persistence
