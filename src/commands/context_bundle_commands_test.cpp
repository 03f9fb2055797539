// The context-bundle edits through the application's dispatcher with the real core
// actor: each answer of the core mapped to the page's reply, the order an applied move
// leaves, and which Drops take an added capture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/commands/context_bundle.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::commands {
namespace {

using namespace std::chrono_literals;
using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::rejected;

// A Drop of these captures, each available unless marked missing.
std::string begin_bundle(DropCommandDesk& desk, const std::vector<std::string>& ids,
                         const std::vector<bool>& missing = {}) {
  std::vector<core::ContextBundleItem> items;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    core::ContextBundleItem item = core::ContextBundleItem::available(ids[i]);
    // `missing` may be shorter than `ids`; items past its end stay available. With three ids,
    // {true, false, true} leaves only the middle one available.
    if (i < missing.size() && missing[i]) {
      item.availability = core::ContextBundleAvailability::MissingFile;
    }
    items.push_back(item);
  }
  auto bundle = core::ContextBundle::try_from_items(std::move(items));
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(bundle.has_value());
  auto start = desk.core().begin_drop_with_bundle(std::move(bundle).value(), desk.clock().now());
  EXPECT_TRUE(start && std::holds_alternative<core::DropStart::Started>(start->value));
  return std::get<core::DropStart::Started>(start->value).drop_id;
}

// Without an active Drop this is an empty list, so a size check reads 0 instead of failing on a
// missing value.
std::vector<std::string> bundle_order(DropCommandDesk& desk) {
  const auto drop = desk.snapshot().active_drop;
  return drop ? drop->context_bundle.capture_ids() : std::vector<std::string>();
}

support::Json edit_of(const std::string& drop_id, const std::vector<std::string>& order,
                      std::uint64_t from, std::optional<support::Json> to) {
  // `to` has three forms: nullopt leaves "toIndex" out, a JSON null is sent as null, and a number
  // is sent as an index. The first two both ask for a removal.
  support::Json edit = support::Json::object(
      {{"expectedDropId", drop_id}, {"expectedOrder", order}, {"fromIndex", from}});
  // As a page's JSON carries it: a whole number is unsigned.
  if (to && to->is_number_integer()) {
    // A literal such as 2 arrives here as a signed number; reading it back as unsigned changes its
    // JSON type but not its value.
    edit["toIndex"] = to->get<std::uint64_t>();
  } else if (to) {
    edit["toIndex"] = *to;
  }
  return edit;
}

// Each row runs on a fresh desk, so no row sees another's Drop. The edit is a function because
// capture ids and the Drop id exist only once the row's desk has made them.
TEST(EditContextImage, MapsEachAnswerOfTheCore) {
  struct Case {
    const char* why;
    int images = 3;
    // Empty means that every image is available.
    std::vector<bool> missing;
    // The edit as the page sends it, given the Drop's id and order.
    std::function<support::Json(const std::string&, const std::vector<std::string>&)> edit;
    std::optional<shell::AppError> error;  // none: applied
    // When false no Drop is begun, and the edit names the placeholder id "drop-1".
    bool drop_in_flight = true;
  };
  using Order = std::vector<std::string>;
  const Case cases[] = {
      {"a move is applied",
       3,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, 2); },
       std::nullopt},
      {"no Drop in flight",
       3,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, 1); },
       context_bundle::changed_drop(),
       false},
      {"another Drop's id",
       3,
       {},
       [](const std::string&, const Order& o) { return edit_of("drop-999", o, 0, 1); },
       context_bundle::changed_drop()},
      {"the right ids in another order",
       3,
       {},
       [](const std::string& d, const Order& o) {
         // Same ids and same length, so only a comparison of the order itself can refuse this.
         return edit_of(d, {o[1], o[0], o[2]}, 0, 1);
       },
       context_bundle::changed_drop()},
      {"one id fewer than the bundle",
       3,
       {},
       [](const std::string& d, const Order& o) {
         // A correct beginning of the order is not enough; the whole list must match.
         return edit_of(d, {o[0], o[1]}, 0, 1);
       },
       context_bundle::changed_drop()},
      {"an index beyond the bundle",
       3,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, 3); },
       context_bundle::changed_drop()},
      {"a move onto its own place",
       3,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 1, 1); },
       context_bundle::changed_drop()},
      {"removing the only image",
       1,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, std::nullopt); },
       context_bundle::keep_one()},
      {"removing the only available image",
       3,
       {true, false, true},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 1, std::nullopt); },
       context_bundle::keep_one()},
      {"removing an unavailable image",
       3,
       {true, false, true},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, std::nullopt); },
       std::nullopt},
      // An explicit null reads as absent.
      {"a null target index removes",
       2,
       {},
       [](const std::string& d, const Order& o) { return edit_of(d, o, 0, support::Json()); },
       std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    DropCommandDesk desk;
    Order ids;
    for (int i = 0; i < row.images; ++i) ids.push_back(desk.add_capture());
    std::string drop_id = "drop-1";
    if (row.drop_in_flight) drop_id = begin_bundle(desk, ids, row.missing);
    // Empties the log of what beginning the Drop sent, so the next take holds only the command's
    // own requests.
    desk.tap().take();
    const InvokeResult reply = desk.call("edit_context_image", row.edit(drop_id, ids));
    EXPECT_EQ(reply, row.error ? rejected(*row.error) : InvokeResult::resolved(nullptr));
    // One request, and nothing else read or changed by the command itself.
    EXPECT_EQ(desk.tap().take(), (testing::SentLog{"edit bundle"}));
    // A refused edit must leave the bundle alone. Rows without a Drop are left out because their
    // order reads as empty and could not equal `ids`.
    if (row.error && row.drop_in_flight) {
      EXPECT_EQ(bundle_order(desk), ids);
    }
  }
}

// Moves an image to the end, then removes it by its new index, so the second edit works only if
// the first left the expected order.
TEST(EditContextImage, AMoveCountsTheTargetInTheResultingOrder) {
  DropCommandDesk desk;
  const std::vector<std::string> ids = {desk.add_capture(), desk.add_capture(), desk.add_capture()};
  const std::string drop_id = begin_bundle(desk, ids);
  ASSERT_EQ(desk.call("edit_context_image", edit_of(drop_id, ids, 0, 2)),
            InvokeResult::resolved(nullptr));
  // From [a, b, c], taking out index 0 leaves [b, c], and putting a at index 2 gives [b, c, a].
  // Counting the target in the old order, as the place before c, would give [b, a, c] instead.
  EXPECT_EQ(bundle_order(desk), (std::vector<std::string>{ids[1], ids[2], ids[0]}));
  // Without a target index the item is removed.
  const auto moved = bundle_order(desk);
  // The expected order has to be the moved one, since the original order would now be refused as
  // changed. Index 2 is the image that began at index 0.
  ASSERT_EQ(desk.call("edit_context_image", edit_of(drop_id, moved, 2, std::nullopt)),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(bundle_order(desk), (std::vector<std::string>{ids[1], ids[2]}));
}

// Choosing a target ends editing, for edits of existing images and for added captures alike.
TEST(EditContextImage, ADropThatTookATargetIsNotEditable) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  const std::vector<std::string> ids = {desk.add_capture(), desk.add_capture()};
  const std::string drop_id = begin_bundle(desk, ids);
  ASSERT_EQ(desk.call("select_drop_target",
                      support::Json::object({{"key", key.to_json()}, {"expectedDropId", drop_id}})),
            InvokeResult::resolved(nullptr));
  // Drop id, order and indexes are all current, so the refusal can come only from the Drop's
  // stage.
  EXPECT_EQ(desk.call("edit_context_image", edit_of(drop_id, ids, 0, 1)),
            rejected(context_bundle::not_editable()));
  EXPECT_EQ(desk.call("add_context_capture", support::Json::object({{"expectedDropId", drop_id}})),
            rejected(context_bundle::not_editable()));
  // Neither refused request reordered the bundle or added to it.
  EXPECT_EQ(bundle_order(desk), ids);
}

TEST(EditContextImage, ACoreThatDoesNotAnswerIsOffline) {
  DropCommandDesk desk;
  const std::vector<std::string> ids = {desk.add_capture(), desk.add_capture()};
  const std::string drop_id = begin_bundle(desk, ids);
  // The edit itself is valid and would be applied, so the offline error comes from the missing
  // answer alone.
  desk.tap().drop_unanswered({"edit bundle"});
  EXPECT_EQ(desk.call("edit_context_image", edit_of(drop_id, ids, 0, 1)),
            rejected(shell::AppError::core_offline()));
}

// Goes through the refusals in turn: no Drop, another Drop's id, then a busy capture slot with the
// right id.
TEST(AddContextCapture, RefusesWhatItCannotAddTo) {
  testing::DeskOptions options;
  options.fake_area_tool = true;
  DropCommandDesk desk(std::move(options));
  // No Drop at all is a changed Drop, not a Drop in the wrong stage.
  EXPECT_EQ(desk.call("add_context_capture", support::Json::object({{"expectedDropId", "drop-1"}})),
            rejected(context_bundle::changed_drop()));
  // From here a Drop is in flight, so the next refusal comes from the id that does not match.
  const std::string drop_id = begin_bundle(desk, {desk.add_capture()});
  EXPECT_EQ(desk.call("add_context_capture", support::Json::object({{"expectedDropId", "drop-0"}})),
            rejected(context_bundle::changed_drop()));
  // A capture already running keeps the slot: the request is refused, not queued.
  auto session = *desk.app().try_state<std::shared_ptr<capture::CaptureSession>>();
  {
    // Holding the slot stands in for a running capture. The inner block limits how long it is
    // held, and the assertion shows that the slot was free beforehand.
    auto held = session->in_flight->begin();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(
        desk.call("add_context_capture", support::Json::object({{"expectedDropId", drop_id}})),
        rejected(context_bundle::capture_busy()));
  }
  // After three refusals the bundle still has its one image.
  EXPECT_EQ(bundle_order(desk).size(), 1u);
}

// A Drop parked as failed takes no image; sent back to target choice, it does, and the
// capture joins its bundle.
TEST(AddContextCapture, AFailedDropRefusesAndARetargetedOneCaptures) {
  testing::DeskOptions options;
  options.fake_area_tool = true;
  DropCommandDesk desk(std::move(options));
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  const std::string first = desk.add_capture();
  const std::string drop_id = begin_bundle(desk, {first});
  ASSERT_EQ(desk.call("select_drop_target",
                      support::Json::object({{"key", key.to_json()}, {"expectedDropId", drop_id}})),
            InvokeResult::resolved(nullptr));
  // The probe never answers: past its deadline the Drop is parked as failed.
  desk.clock().advance(10s);
  // Moving the clock is not enough here: the test delivers the deadline tick itself, with both the
  // monotonic and the wall time, and then checks that the Drop has failed.
  ASSERT_TRUE(desk.core().drop_deadline_tick(desk.clock().monotonic_now(), desk.clock().now()));
  ASSERT_EQ(desk.snapshot().active_drop->stage, core::DropStage::Failed);
  // Adding and retargeting both take just the expected Drop id, so one object serves all three
  // calls below.
  const support::Json add = support::Json::object({{"expectedDropId", drop_id}});
  EXPECT_EQ(desk.call("add_context_capture", add), rejected(context_bundle::not_editable()));

  // Retargeting keeps the Drop's id and bundle, which is why the same request can succeed
  // afterwards and `first` is still in place at the end.
  ASSERT_EQ(desk.call("retarget_drop", add), InvokeResult::resolved(true));
  ASSERT_EQ(desk.snapshot().active_drop->stage, core::DropStage::Retargeting);
  // The reply does not wait for the image to join the bundle, so the test has to poll for it.
  EXPECT_EQ(desk.call("add_context_capture", add), InvokeResult::resolved(nullptr));
  // The wait is in real time, not on the desk's clock. It ends as soon as a second image appears
  // or after 30 s, and the size assertion below tells the two apart.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (bundle_order(desk).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const auto order = bundle_order(desk);
  ASSERT_EQ(order.size(), 2u);
  // The existing image keeps its place at the front, so the new capture comes second.
  EXPECT_EQ(order[0], first);
}

}  // namespace
}  // namespace tarnwick::commands
