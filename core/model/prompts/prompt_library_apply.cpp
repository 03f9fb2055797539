/*
 * Turns one edit into an answer by handing it, by kind, to a handler that checks it against the
 * current library. A handler ends in one of three ways: a changed copy with a saved outcome,
 * another outcome without a library (unchanged, invalid or needing confirmation), or a CoreError
 * for an edit made against a library or shortcut that has since changed. Create and update share
 * the name and body checks. Handlers do their checks before copying the library, so a rejected
 * edit costs no copy and leaves nothing half done.
 */
#include "core/model/prompts/prompt_library_apply.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/model/prompts/prompt_template.hpp"
#include "support/counter.hpp"
#include "support/text.hpp"

namespace tarnwick::core::prompt_library {
namespace {

using Outcome = PromptLibraryOutcome;
using Result = support::Result<Applied, CoreError>;

// `at` carries the offset of a body error, `taken` the id of the template that already has the
// name; both stay empty where they do not apply.
Outcome invalid(PromptLibraryField field, std::string message,
                std::optional<std::uint32_t> at = std::nullopt,
                std::optional<PromptTemplateId> taken = std::nullopt) {
  return Outcome{Outcome::Invalid{field, std::move(message), at, taken}};
}

Outcome invalid_name(std::string message) {
  return invalid(PromptLibraryField::Name, std::move(message));
}

// The id is given by create and update; the other edits save without one.
Applied saved(PromptLibrary library, std::optional<PromptTemplateId> id = std::nullopt) {
  return Applied{std::move(library), Outcome{Outcome::Saved{id}}};
}

Applied answer(Outcome outcome) { return Applied{std::nullopt, std::move(outcome)}; }

// Takes the first match if a hand-edited library repeats an id. The pointer leads into `library`
// itself, so it holds good only while that vector is left alone.
const PromptTemplateEntry* find_template(const PromptLibrary& library, PromptTemplateId id) {
  auto it = std::find_if(library.templates.begin(), library.templates.end(),
                         [&](const PromptTemplateEntry& entry) { return entry.id == id; });
  return it == library.templates.end() ? nullptr : &*it;
}

// Decoded first because a control character can take more than one byte: U+0085 is C2 85 in UTF-8,
// which a test on single bytes would misread.
bool has_control_character(std::string_view text) {
  const std::u32string scalars = support::decode_utf8(text);
  return std::any_of(scalars.begin(), scalars.end(), support::is_control);
}

// The name is judged first, then the room left, the body and last the id supply, so with several
// faults the user hears of the earliest in that order.
Result create(const PromptLibrary& library, const PromptLibraryEdit::Create& edit) {
  auto name = checked_name(library.templates, std::nullopt, edit.name);
  if (!name) return answer(std::move(name).error());
  // At least, not exactly, the limit: a hand-edited library may already hold more than 50.
  if (library.templates.size() >= kMaxTemplates) {
    return answer(
        invalid_name(fmt::format("Delete a template first; the library holds {}.", kMaxTemplates)));
  }
  if (auto body = checked_body(edit.body); !body) return answer(std::move(body).error());
  auto id = library.fresh_id();
  if (!id) {
    return answer(
        invalid_name("Restore promptLibrary in settings.json; it has used every template id."));
  }
  PromptLibrary copy = library;
  copy.templates.push_back(PromptTemplateEntry{*id, std::move(name).value(), edit.body});
  // Cannot wrap, because fresh_id never gives 4294967295. With ids 1, 2 and 7 and next_id 3, the
  // new template gets 8 and next_id becomes 9.
  copy.next_id = PromptTemplateId{id->value + 1};
  return saved(std::move(copy), *id);
}

Result update(const PromptLibrary& library, const PromptLibraryEdit::Update& edit) {
  const PromptTemplateEntry* stored = find_template(library, edit.id);
  if (stored == nullptr) return support::unexpected(library_changed());
  auto name = checked_name(library.templates, edit.id, edit.name);
  if (!name) return answer(std::move(name).error());
  if (auto body = checked_body(edit.body); !body) return answer(std::move(body).error());
  // Compared after trimming, so resending "  Review " for "Review" with the same body saves
  // nothing. It comes after both checks, so a stored body that breaks the rules is answered as
  // invalid even when resent as it was.
  if (*name == stored->name && edit.body == stored->body)
    return answer(Outcome{Outcome::Unchanged{}});

  PromptLibrary copy = library;
  // `stored` points into the original, so its position there is used to reach the same template in
  // the copy. Place and bindings are kept.
  auto& entry = copy.templates[static_cast<std::size_t>(stored - library.templates.data())];
  entry.name = std::move(name).value();
  entry.body = edit.body;
  return saved(std::move(copy), edit.id);
}

// Bindings go together with the template, as every binding must name one that exists. A repeated
// id loses all its templates.
Result remove(const PromptLibrary& library, const PromptLibraryEdit::Delete& edit) {
  if (find_template(library, edit.id) == nullptr) return support::unexpected(library_changed());
  PromptLibrary copy = library;
  std::erase_if(copy.templates,
                [&](const PromptTemplateEntry& entry) { return entry.id == edit.id; });
  std::erase_if(copy.slots,
                [&](const TemplateSlotBinding& binding) { return binding.template_id == edit.id; });
  // next_id stays, so the id is never handed out again.
  return saved(std::move(copy));
}

Result reorder(const PromptLibrary& library, const PromptLibraryEdit::Reorder& edit) {
  std::vector<PromptTemplateId> current;
  current.reserve(library.templates.size());
  for (const auto& entry : library.templates) current.push_back(entry.id);
  // Must come before the sorts below, which destroy the order being compared.
  if (edit.ids == current) return answer(Outcome{Outcome::Unchanged{}});

  // A missing, extra or repeated id means the page saw another library.
  std::vector<PromptTemplateId> sent = edit.ids;
  std::sort(sent.begin(), sent.end());
  std::sort(current.begin(), current.end());
  // Sorted lists compare as multisets: against current ids 1 and 2, both {1, 1} and {1, 2, 2} are
  // refused, while {2, 1} passes.
  if (sent != current) return support::unexpected(library_changed());

  // Each id sent takes the next template with that id not yet taken, so that even a
  // hand-edited library holding one id twice keeps both templates.
  PromptLibrary copy = library;
  copy.templates.clear();
  // One flag per stored position, not per id. With stored ids 5, 5, 6 and 6, 5, 5 sent, the
  // positions taken are 2, 0, 1.
  std::vector<bool> taken(library.templates.size(), false);
  for (PromptTemplateId id : edit.ids) {
    for (std::size_t i = 0; i < library.templates.size(); ++i) {
      if (!taken[i] && library.templates[i].id == id) {
        taken[i] = true;
        copy.templates.push_back(library.templates[i]);
        break;
      }
    }
  }
  return saved(std::move(copy));
}

Result assign_slot(const PromptLibrary& library, const PromptLibraryEdit::AssignSlot& edit) {
  if (find_template(library, edit.template_id) == nullptr) {
    return support::unexpected(library_changed());
  }
  auto binding = std::find_if(library.slots.begin(), library.slots.end(),
                              [&](const TemplateSlotBinding& b) { return b.slot == edit.slot; });
  // Null both for an unbound slot and for a binding whose template is gone, so a dangling binding
  // is overwritten without asking.
  const PromptTemplateEntry* occupant =
      binding == library.slots.end() ? nullptr : find_template(library, binding->template_id);

  if (occupant != nullptr) {
    // Tested before `replace`, so asking for what the slot already holds is answered as unchanged
    // whatever occupant was agreed to.
    if (occupant->id == edit.template_id) return answer(Outcome{Outcome::Unchanged{}});
    if (!edit.replace) {
      return answer(Outcome{Outcome::NeedsConfirmation{edit.slot, occupant->id, occupant->name}});
    }
    // The user's consent covers one named occupant; if another has taken the slot since, that
    // consent does not carry over.
    if (*edit.replace != occupant->id) return support::unexpected(slot_changed(edit.slot));
  } else if (edit.replace) {
    // The occupant the user agreed to replace is no longer there.
    return support::unexpected(slot_changed(edit.slot));
  }

  PromptLibrary copy = library;
  std::erase_if(copy.slots, [&](const TemplateSlotBinding& b) { return b.slot == edit.slot; });
  copy.slots.push_back(TemplateSlotBinding{edit.slot, edit.template_id});
  // The new binding was added at the end, so sorting restores slot order: 1, 7, 3 becomes 1, 3, 7.
  std::stable_sort(
      copy.slots.begin(), copy.slots.end(),
      [](const TemplateSlotBinding& a, const TemplateSlotBinding& b) { return a.slot < b.slot; });
  return saved(std::move(copy));
}

// Does not look the template up, so a dangling binding can be cleared too. An empty slot is no
// stale edit, since the result wanted is already there.
Result clear_slot(const PromptLibrary& library, const PromptLibraryEdit::ClearSlot& edit) {
  auto bound = [&](const TemplateSlotBinding& b) { return b.slot == edit.slot; };
  if (std::none_of(library.slots.begin(), library.slots.end(), bound)) {
    return answer(Outcome{Outcome::Unchanged{}});
  }
  PromptLibrary copy = library;
  std::erase_if(copy.slots, bound);
  return saved(std::move(copy));
}

}  // namespace

support::Result<Applied, CoreError> apply(const PromptLibrary& library,
                                          const PromptLibraryEdit& edit) {
  // A new kind of edit needs its own branch here, as nothing after the last one returns a value.
  return std::visit(
      [&](const auto& change) -> Result {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, PromptLibraryEdit::Create>) return create(library, change);
        if constexpr (std::is_same_v<T, PromptLibraryEdit::Update>) return update(library, change);
        if constexpr (std::is_same_v<T, PromptLibraryEdit::Delete>) return remove(library, change);
        if constexpr (std::is_same_v<T, PromptLibraryEdit::Reorder>)
          return reorder(library, change);
        if constexpr (std::is_same_v<T, PromptLibraryEdit::AssignSlot>)
          return assign_slot(library, change);
        if constexpr (std::is_same_v<T, PromptLibraryEdit::ClearSlot>)
          return clear_slot(library, change);
      },
      edit.value);
}

// Trimming comes first, so outer white space, tabs included, counts neither as a control character
// nor towards the length.
support::Result<std::string, PromptLibraryOutcome> checked_name(
    std::span<const PromptTemplateEntry> templates, std::optional<PromptTemplateId> except,
    std::string_view name) {
  const std::string_view trimmed = support::trim_white_space(name);
  if (trimmed.empty()) return support::unexpected(invalid_name("Give the template a name."));
  if (has_control_character(trimmed)) {
    return support::unexpected(invalid_name("Remove the control character from the name."));
  }
  // Counts code points, not bytes: 40 times "é" is 80 bytes and still fits.
  if (support::scalar_count(trimmed) > kMaxNameCharacters) {
    return support::unexpected(invalid_name(
        fmt::format("Shorten the name to {} characters or fewer.", kMaxNameCharacters)));
  }
  const std::string lowered = support::unicode_lowercase(trimmed);
  for (const auto& entry : templates) {
    // Leaving out the template being renamed lets "Review" become "review".
    if (except && entry.id == *except) continue;
    if (support::unicode_lowercase(entry.name) == lowered) {
      return support::unexpected(
          invalid(PromptLibraryField::Name,
                  fmt::format("Choose another name; “{}” is already a template.", entry.name),
                  std::nullopt, entry.id));
    }
  }
  // `trimmed` is a view into the caller's text, so the answer takes its own copy.
  return std::string(trimmed);
}

support::Result<void, PromptLibraryOutcome> checked_body(std::string_view body) {
  if (support::trim_white_space(body).empty()) {
    return support::unexpected(invalid(
        PromptLibraryField::Body, "Write the template text; it must include {image_path} once."));
  }
  // Parses the body untrimmed, since that is what gets stored and the error offset must point into
  // the text as sent.
  auto parsed = parse_prompt(body);
  if (!parsed) {
    const TemplateError& error = parsed.error();
    return support::unexpected(invalid(PromptLibraryField::Body, error.text(),
                                       support::saturating_cast<std::uint32_t>(error.at)));
  }
  return {};
}

// Answers an update, delete or slot assignment whose template is gone, and a reorder whose ids do
// not match.
CoreError library_changed() {
  return refused("Tarnwick did not change the template library: it changed in another window.",
                 "Reopen the template and try again.");
}

// fmt prints an 8-bit unsigned integer as a number, so slot 3 reads as ⌃3.
CoreError slot_changed(std::uint8_t slot) {
  return refused(
      fmt::format("Tarnwick did not replace ⌃{}: it changed after you were asked.", slot),
      "Press Assign again to see what it holds now.");
}

}  // namespace tarnwick::core::prompt_library
