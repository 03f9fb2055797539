// The bridge through its C interface only. Every test ends with no bridge object alive:
// a reference handed out and not given back, or given back twice, shows there.
#include "a11y_bridge/ax_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "a11y_bridge/ax_bridge_test_hooks.h"

namespace {

// Each test body runs first and TearDown then checks the live-object count. GoogleTest calls
// TearDown even when an ASSERT has left the body early, so a failing ASSERT can bring a second
// failure here for the references it skipped releasing. A new test that creates bridge objects has
// to use this fixture to get that check.
class AxBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(ax_test_live_objects(), 0); }
};

// Reads a borrowed string without releasing it. The buffer gets one byte more than the length
// because the copy also writes a NUL, and pop_back drops that byte again: "plain" has length 5, is
// copied into 6 bytes and comes back as 5. The string must not be null, since the copy refuses a
// null handle and the expectation would fail.
std::string text_of(ax_string_ref string) {
  std::string buffer(static_cast<std::size_t>(ax_string_len(string)) + 1, '\0');
  // This is EXPECT and not ASSERT because GoogleTest's fatal assertions can only be used in
  // functions returning void.
  EXPECT_TRUE(ax_string_copy_utf8(string, buffer.data(), static_cast<intptr_t>(buffer.size())));
  buffer.pop_back();
  return buffer;
}

// The text a string-returning call gave, releasing it.
std::string take_text(ax_string_ref string) {
  // The "<null>" text keeps a null result apart from an empty string in a failure message. The
  // release that follows needs no check because it accepts null.
  std::string text = string == nullptr ? "<null>" : text_of(string);
  ax_string_release(string);
  return text;
}

// Builds one value for each row, compares its kind and releases it. The null handle and the NSNull
// object share a kind, although the first is no object at all.
TEST_F(AxBridgeTest, EveryKindOfObjectHasItsKind) {
  ax_element_ref element = ax_ui_element_create_application(42);
  const uint8_t bytes[] = {1, 2, 3};
  ax_text_marker_ref marker = ax_text_marker_create(bytes, 3);
  struct Case {
    const char* what;
    ax_value_ref value;
    uint32_t kind;
  };
  // The rows own the references made by the calls inside the table, and the loop below gives them
  // back. The element and marker are only borrowed by the rows that use them, so the test still
  // owns those two and releases them at the end.
  const std::vector<Case> cases = {
      {"null handle", nullptr, AX_KIND_NULL},
      {"NSNull", ax_value_create_null(), AX_KIND_NULL},
      {"point", ax_value_create_point(1, 2), AX_KIND_POINT},
      {"size", ax_value_create_size(3, 4), AX_KIND_SIZE},
      {"rect", ax_value_create_rect(1, 2, 3, 4), AX_KIND_RECT},
      {"range", ax_value_create_range(5, 6), AX_KIND_RANGE},
      {"error code", ax_value_create_error_code(-25204), AX_KIND_ERROR},
      {"AXValue of the illegal type", ax_test_create_illegal_value(), AX_KIND_UNKNOWN},
      {"element", ax_value_create_element(element), AX_KIND_ELEMENT},
      {"text marker", ax_value_create_text_marker(marker), AX_KIND_TEXT_MARKER},
      {"text-marker range", ax_text_marker_range_create(marker, marker), AX_KIND_TEXT_MARKER_RANGE},
      {"array", ax_value_create_array(nullptr, 0), AX_KIND_ARRAY},
      {"dictionary", ax_value_create_dictionary(nullptr, nullptr, 0), AX_KIND_DICTIONARY},
      {"data", ax_value_create_data(bytes, 3), AX_KIND_DATA},
      {"attributed string", ax_test_create_attributed_string("a"), AX_KIND_ATTRIBUTED_STRING},
      {"URL", ax_test_create_url("https://example.org/"), AX_KIND_URL},
      {"string", ax_value_create_string("s"), AX_KIND_STRING},
      {"bool", ax_value_create_bool(true), AX_KIND_BOOL},
      {"f64", ax_value_create_f64(0.5), AX_KIND_F64},
      {"i64", ax_value_create_i64(-7), AX_KIND_I64},
  };
  for (const Case& c : cases) {
    // A mismatch must not stop the loop, because the release on the next line and the rows still
    // to come would then be skipped.
    EXPECT_EQ(ax_value_kind(c.value), c.kind) << c.what;
    ax_value_release(c.value);
  }
  ax_observer_ref box = nullptr;
  // A null callback is refused, so an empty one is passed. It has no captures, which lets it
  // convert to the plain function pointer the C interface takes; nothing fires this observer, so
  // it does not run.
  ASSERT_EQ(ax_observer_create(
                1, [](ax_observer_ref, ax_element_ref, ax_string_ref, void*) {}, &box),
            AX_SUCCESS);
  EXPECT_EQ(ax_value_kind(box), 255u) << "an observer box is no value kind";
  ax_observer_release(box);
  ax_text_marker_release(marker);
  ax_ui_element_release(element);
}

// The reads are not symmetric. A bool reads only as a bool, and a real reads as f64 but not as
// i64, so 2.5 is not cut to 2. An integer reads both as i64 and as f64.
TEST_F(AxBridgeTest, NumbersAreReadOnlyAsTheirOwnKinds) {
  ax_value_ref boolean = ax_value_create_bool(true);
  // This number does not fit in 32 bits, so a narrowing anywhere on the way would change it. It is
  // still well below 2^53 in magnitude, so the f64 read further down can be compared exactly.
  ax_value_ref integer = ax_value_create_i64(-9000000000);
  ax_value_ref real = ax_value_create_f64(2.5);
  int64_t i = 0;
  double f = 0;
  bool b = false;
  EXPECT_FALSE(ax_value_get_i64(boolean, &i));
  EXPECT_FALSE(ax_value_get_f64(boolean, &f));
  EXPECT_TRUE(ax_value_get_bool(boolean, &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ax_value_get_i64(integer, &i));
  EXPECT_EQ(i, -9000000000);
  EXPECT_TRUE(ax_value_get_f64(integer, &f));
  EXPECT_EQ(f, -9000000000.0);
  EXPECT_FALSE(ax_value_get_bool(integer, &b));
  EXPECT_FALSE(ax_value_get_i64(real, &i));
  EXPECT_TRUE(ax_value_get_f64(real, &f));
  EXPECT_EQ(f, 2.5);
  EXPECT_FALSE(ax_value_get_f64(nullptr, &f));
  ax_value_release(boolean);
  ax_value_release(integer);
  ax_value_release(real);
}

// A point and a size are both two doubles, so a getter that compared only byte sizes would accept
// one for the other. The refusals here require the getters to look at the value's type.
TEST_F(AxBridgeTest, StructuredValuesRoundTripAndRefuseOtherTypes) {
  ax_value_ref point = ax_value_create_point(1.5, -2);
  ax_value_ref rect = ax_value_create_rect(1, 2, 3, 4);
  ax_value_ref range = ax_value_create_range(7, 8);
  ax_value_ref error = ax_value_create_error_code(-25212);
  ax_point p{};
  ax_size s{};
  ax_rect r{};
  ax_range g{};
  int32_t code = 0;
  EXPECT_TRUE(ax_value_get_point(point, &p));
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, -2);
  EXPECT_FALSE(ax_value_get_size(point, &s));
  EXPECT_FALSE(ax_value_get_point(rect, &p));
  EXPECT_TRUE(ax_value_get_rect(rect, &r));
  EXPECT_EQ(r.size.height, 4);
  EXPECT_TRUE(ax_value_get_range(range, &g));
  EXPECT_EQ(g.length, 8);
  EXPECT_TRUE(ax_value_get_error_code(error, &code));
  EXPECT_EQ(code, -25212);
  EXPECT_FALSE(ax_value_get_error_code(range, &code));
  for (ax_value_ref value : {point, rect, range, error}) ax_value_release(value);
}

TEST_F(AxBridgeTest, CopyingAStringNeedsRoomForItsNul) {
  // Five characters but six bytes, because the accented letter takes two in UTF-8: 1 + 2 + 3. The
  // length is therefore a byte count, and a copy needs a capacity of 7, which is why 6 is refused
  // and 7 accepted below.
  ax_value_ref string = ax_value_create_string("h\xc3\xa9llo");  // 6 bytes
  ASSERT_EQ(ax_string_len(string), 6);
  // Filling the buffer with 'x' makes the string comparison prove that the NUL was written at
  // index 6. In a zeroed buffer a forgotten terminator would go unnoticed.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_FALSE(ax_string_copy_utf8(string, buffer, 6));
  EXPECT_TRUE(ax_string_copy_utf8(string, buffer, 7));
  EXPECT_STREQ(buffer, "h\xc3\xa9llo");
  EXPECT_FALSE(ax_string_copy_utf8(string, nullptr, 7));
  EXPECT_FALSE(ax_string_copy_utf8(string, buffer, 0));
  EXPECT_FALSE(ax_string_copy_utf8(string, buffer, -1));
  // A null string has length 0 but still cannot be copied, so a length of 0 does not tell a caller
  // that a copy will succeed.
  EXPECT_FALSE(ax_string_copy_utf8(nullptr, buffer, 7));
  EXPECT_EQ(ax_string_len(nullptr), 0);
  ax_string_release(string);
}

// Numbers are not formatted as text: the i64 gives null, not "3". A URL gives its text as written,
// with %20 left undecoded. The strings returned are new references that take_text releases,
// separate from the four source values released at the end.
TEST_F(AxBridgeTest, TextComesFromStringsAttributedStringsAndUrlsOnly) {
  ax_value_ref string = ax_value_create_string("plain");
  ax_value_ref attributed = ax_test_create_attributed_string("styled");
  ax_value_ref url = ax_test_create_url("file:///tmp/a%20b");
  ax_value_ref number = ax_value_create_i64(3);
  EXPECT_EQ(take_text(ax_value_copy_string(string)), "plain");
  EXPECT_EQ(take_text(ax_value_copy_string(attributed)), "styled");
  EXPECT_EQ(take_text(ax_value_copy_string(url)), "file:///tmp/a%20b");
  EXPECT_EQ(ax_value_copy_string(number), nullptr);
  EXPECT_EQ(ax_value_copy_string(nullptr), nullptr);
  for (ax_value_ref value : {string, attributed, url, number}) ax_value_release(value);
}

TEST_F(AxBridgeTest, DictionariesListTheirStringKeysInAscendingOrder) {
  ax_value_ref b_value = ax_value_create_i64(2);
  ax_value_ref a_value = ax_value_create_i64(1);
  ax_value_ref other = ax_value_create_i64(3);
  ax_value_ref number_key = ax_value_create_i64(99);
  ax_value_ref b_key = ax_value_create_string("b");
  ax_value_ref a_key = ax_value_create_string("a");
  // The keys are objects here because the public create function takes only C strings and so
  // cannot produce a non-string key. The number key's entry is left out of both the count and the
  // indexes, so three pairs give a length of 2.
  const ax_object* keys[] = {b_key, a_key, number_key};
  const ax_value_ref values[] = {b_value, a_value, other};
  ax_value_ref dictionary = ax_test_create_dictionary(keys, values, 3);
  ASSERT_EQ(ax_value_dictionary_len(dictionary), 2);
  EXPECT_EQ(take_text(ax_value_dictionary_key_at(dictionary, 0)), "a");
  EXPECT_EQ(take_text(ax_value_dictionary_key_at(dictionary, 1)), "b");
  // Keys and values must share one order. "b" was passed first with value 2, so reading 1 at index
  // 0 shows that the values follow the sorted keys and not the order of insertion.
  ax_value_ref first = ax_value_dictionary_value_at(dictionary, 0);
  int64_t number = 0;
  EXPECT_TRUE(ax_value_get_i64(first, &number));
  EXPECT_EQ(number, 1);
  ax_value_release(first);
  EXPECT_EQ(ax_value_dictionary_key_at(dictionary, 2), nullptr);
  EXPECT_EQ(ax_value_dictionary_value_at(dictionary, -1), nullptr);
  // The dictionary length of a value that is no dictionary is 0, the same answer as for an empty
  // one; only the kind tells them apart.
  EXPECT_EQ(ax_value_dictionary_len(number_key), 0);
  for (ax_value_ref v : {b_value, a_value, other, number_key, b_key, a_key, dictionary}) {
    ax_value_release(v);
  }

  // Through the create function: a null key skips its entry, a null value becomes NSNull.
  const char* texts[] = {"z", nullptr, "m"};
  ax_value_ref one = ax_value_create_i64(1);
  // The entries come out as "m" with 1 at index 0 and "z" with NSNull at index 1; the middle pair
  // is dropped for its null key, value included. The value used twice is only borrowed, so one
  // release at the end is enough for it.
  const ax_value_ref items[] = {nullptr, one, one};
  ax_value_ref created = ax_value_create_dictionary(texts, items, 3);
  ASSERT_EQ(ax_value_dictionary_len(created), 2);
  EXPECT_EQ(take_text(ax_value_dictionary_key_at(created, 0)), "m");
  ax_value_ref z = ax_value_dictionary_value_at(created, 1);
  // The kind check alone would not do, because a null handle also answers AX_KIND_NULL. This line
  // shows that a real object is stored for the null value.
  EXPECT_NE(z, nullptr);
  EXPECT_EQ(ax_value_kind(z), AX_KIND_NULL);
  ax_value_release(z);
  ax_value_release(created);
  ax_value_release(one);
}

TEST_F(AxBridgeTest, ArraysHandOutTheirItemsInOrder) {
  ax_value_ref items[] = {ax_value_create_string("one"), nullptr, ax_value_create_i64(3)};
  ax_value_ref array = ax_value_create_array(items, 3);
  // The test gives up its references before reading the items, so the reads below work only if the
  // array holds references of its own. The middle item was null and has nothing to release.
  ax_value_release(items[0]);
  ax_value_release(items[2]);
  ASSERT_EQ(ax_value_array_len(array), 3);
  ax_value_ref first = ax_value_array_get(array, 0);
  ax_value_ref second = ax_value_array_get(array, 1);
  ax_value_ref third = ax_value_array_get(array, 2);
  EXPECT_EQ(take_text(ax_value_copy_string(first)), "one");
  // The null item keeps its place as an NSNull object, which is why the length is 3 and the number
  // stays at index 2. As with the dictionary, the pointer is checked because a null handle has the
  // same kind.
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(ax_value_kind(second), AX_KIND_NULL);
  EXPECT_EQ(ax_value_kind(third), AX_KIND_I64);
  EXPECT_EQ(ax_value_array_get(array, 3), nullptr);
  EXPECT_EQ(ax_value_array_get(array, -1), nullptr);
  EXPECT_EQ(ax_value_array_len(first), 0);
  EXPECT_EQ(ax_value_array_get(first, 0), nullptr);
  // Each item fetched came with its own reference, so all three are released besides the array,
  // whatever the array itself holds.
  for (ax_value_ref v : {first, second, third, array}) ax_value_release(v);
}

TEST_F(AxBridgeTest, CreateFunctionsRefuseWhatTheyCannotMake) {
  const uint8_t bytes[] = {9};
  EXPECT_EQ(ax_value_create_string(nullptr), nullptr);
  // The byte 0xff cannot occur anywhere in valid UTF-8, so this text is refused as a whole and not
  // repaired or shortened.
  EXPECT_EQ(ax_value_create_string("\xff"), nullptr) << "not UTF-8";
  EXPECT_EQ(ax_value_create_data(nullptr, 1), nullptr);
  EXPECT_EQ(ax_value_create_data(bytes, -1), nullptr);
  // It is the null pointer together with a count above 0 that is refused. The same pointer with
  // count 0 makes an empty array, as the table of kinds above relies on.
  EXPECT_EQ(ax_value_create_array(nullptr, 2), nullptr);
  EXPECT_EQ(ax_value_create_array(nullptr, -1), nullptr);
  EXPECT_EQ(ax_value_create_dictionary(nullptr, nullptr, -1), nullptr);
  EXPECT_EQ(ax_text_marker_create(nullptr, 1), nullptr);
  EXPECT_EQ(ax_text_marker_create(bytes, -1), nullptr);
  EXPECT_EQ(ax_text_marker_range_create_with_bytes(bytes, 1, nullptr, 1), nullptr);
  EXPECT_EQ(ax_value_create_element(nullptr), nullptr);
  // All handles share one C type, so the compiler cannot stop a string from being passed as an
  // element or a marker. The create functions have to check at run time and answer null.
  ax_value_ref string = ax_value_create_string("not an element");
  EXPECT_EQ(ax_value_create_element(string), nullptr);
  EXPECT_EQ(ax_value_create_text_marker(string), nullptr);
  ax_value_release(string);
  EXPECT_TRUE(ax_value_verify_layout());

  ax_value_ref data = ax_value_create_data(bytes, 1);
  uint8_t out[2] = {0, 0};
  EXPECT_EQ(ax_value_data_len(data), 1);
  // Raw bytes get no terminator, so a capacity equal to the length is enough: 1 byte fits in 1,
  // and 0 is refused. A string of the same length would need 2.
  EXPECT_FALSE(ax_value_copy_data_bytes(data, out, 0));
  EXPECT_TRUE(ax_value_copy_data_bytes(data, out, 1));
  EXPECT_EQ(out[0], 9);
  ax_value_release(data);
}

TEST_F(AxBridgeTest, RetainsReturnTheirArgumentAndReleasesAreInterchangeable) {
  EXPECT_EQ(ax_value_retain(nullptr), nullptr);
  EXPECT_EQ(ax_ui_element_retain(nullptr), nullptr);
  ax_value_release(nullptr);
  ax_string_release(nullptr);
  ax_ui_element_release(nullptr);
  ax_text_marker_release(nullptr);
  ax_text_marker_range_release(nullptr);
  ax_observer_release(nullptr);
  ax_observer_release_callback(nullptr);

  ax_element_ref element = ax_ui_element_create_application(7);
  // Creation gave the first reference and these four retains add four more, each returning the
  // same pointer. The string and text-marker retains accept an element, so the retains are as
  // interchangeable as the releases.
  EXPECT_EQ(ax_ui_element_retain(element), element);
  EXPECT_EQ(ax_value_retain(element), element);
  EXPECT_EQ(ax_string_retain(element), element);
  EXPECT_EQ(ax_text_marker_retain(element), element);
  // Five references, given back through five different releases.
  ax_value_release(element);
  ax_string_release(element);
  ax_text_marker_release(element);
  ax_text_marker_range_release(element);
  // Four of the five references are gone, so the object must still be alive. Without this check, a
  // release that freed it too early could be hidden by the final count of 0.
  EXPECT_EQ(ax_test_live_objects(), 1);
  ax_ui_element_release(element);
}

TEST_F(AxBridgeTest, TextMarkersKeepTheirBytes) {
  const uint8_t start[] = {1, 2};
  const uint8_t end[] = {3, 4, 5};
  // The two ends have different lengths, 2 and 3 bytes, so swapped ends would show in the length
  // checks below.
  ax_text_marker_range_ref range = ax_text_marker_range_create_with_bytes(start, 2, end, 3);
  ax_text_marker_ref last = ax_text_marker_range_copy_end_marker(range);
  ASSERT_EQ(ax_text_marker_len(last), 3);
  uint8_t buffer[3] = {};
  EXPECT_FALSE(ax_text_marker_copy_bytes(last, buffer, 2));
  EXPECT_TRUE(ax_text_marker_copy_bytes(last, buffer, 3));
  EXPECT_EQ(buffer[2], 5);
  ax_text_marker_ref first = ax_text_marker_range_copy_start_marker(range);
  EXPECT_EQ(ax_text_marker_len(first), 2);
  EXPECT_EQ(ax_text_marker_len(nullptr), 0);
  // A single marker is not a range, so asking it for a start marker gives null and leaves nothing
  // to release.
  EXPECT_EQ(ax_text_marker_range_copy_start_marker(first), nullptr);
  EXPECT_NE(ax_text_marker_get_type_id(), ax_text_marker_range_get_type_id());
  ax_text_marker_release(first);
  ax_text_marker_release(last);
  ax_text_marker_range_release(range);
}

TEST_F(AxBridgeTest, StatusesHaveTheirNames) {
  // The last two rows fall outside the known codes: -25215 is one step past the end of the block
  // and 1 is positive. Both must still give a string, since a null would come back from take_text
  // as "<null>" and fail the comparison.
  const std::vector<std::pair<int32_t, std::string>> names = {
      {0, "success"},
      {-25200, "failure"},
      {-25201, "illegal argument"},
      {-25202, "invalid UI element"},
      {-25203, "invalid UI element observer"},
      {-25204, "cannot complete"},
      {-25205, "attribute unsupported"},
      {-25206, "action unsupported"},
      {-25207, "notification unsupported"},
      {-25208, "not implemented"},
      {-25209, "notification already registered"},
      {-25210, "notification not registered"},
      {-25211, "api disabled"},
      {-25212, "no value"},
      {-25213, "parameterized attribute unsupported"},
      {-25214, "not enough precision"},
      {-25215, "unknown ax error"},
      {1, "unknown ax error"},
  };
  for (const auto& [status, name] : names) {
    EXPECT_EQ(take_text(ax_error_copy_description(status)), name) << status;
  }
}

// Every call that would message an application: a missing argument is refused first
// (and the out-parameter cleared), a complete call finds the interface switched off.
TEST_F(AxBridgeTest, ElementCallsCheckTheirArgumentsAndReachNothing) {
  ax_element_ref app = ax_ui_element_create_application(314);
  ax_element_ref system = ax_system_wide_create();
  ax_value_ref parameter = ax_value_create_i64(1);
  // A non-null pointer that is only compared and must not be dereferenced or released. It is put
  // into the out-parameter before a call, so finding null afterwards proves that the call cleared
  // it.
  ax_object* const sentinel = reinterpret_cast<ax_object*>(0x1);
  struct Case {
    const char* what;
    // Wrapping each call in the same signature lets one loop run the same checks on functions with
    // different arguments. The wrappers fill in valid values for the rest, so the loop varies just
    // the element and the out-pointer.
    std::function<int32_t(ax_element_ref, ax_object**)> call;
  };
  const std::vector<Case> cases = {
      {"copy value",
       [](ax_element_ref e, ax_object** o) { return ax_attribute_copy_value(e, "AXTitle", o); }},
      {"copy values",
       [](ax_element_ref e, ax_object** o) {
         return ax_attribute_copy_values(e, "AXChildren", 0, 5, o);
       }},
      {"copy multiple",
       [](ax_element_ref e, ax_object** o) {
         // The second name is null, yet the complete call is expected to get as far as
         // AX_ERROR_API_DISABLED. A null entry inside the list is therefore no illegal argument,
         // unlike a null list, which is refused further down.
         const char* names[] = {"AXTitle", nullptr};
         return ax_attribute_copy_multiple_values(e, names, 2, 0, o);
       }},
      {"copy names", [](ax_element_ref e, ax_object** o) { return ax_attribute_copy_names(e, o); }},
      {"copy parameterized names",
       [](ax_element_ref e, ax_object** o) { return ax_attribute_copy_parameterized_names(e, o); }},
      {"copy parameterized value",
       [parameter](ax_element_ref e, ax_object** o) {
         return ax_attribute_copy_parameterized_value(e, "AXLineForIndex", parameter, o);
       }},
      {"action names", [](ax_element_ref e, ax_object** o) { return ax_action_copy_names(e, o); }},
      {"action description",
       [](ax_element_ref e, ax_object** o) { return ax_action_copy_description(e, "AXRaise", o); }},
      {"element at position",
       [](ax_element_ref e, ax_object** o) {
         return ax_ui_element_copy_element_at_position(e, 1, 2, o);
       }},
      {"focused application",
       [](ax_element_ref e, ax_object** o) {
         return ax_system_wide_copy_focused_application(e, o);
       }},
      {"focused element",
       [](ax_element_ref e, ax_object** o) {
         return ax_system_wide_copy_focused_ui_element(e, o);
       }},
      {"focused window",
       [](ax_element_ref e, ax_object** o) { return ax_system_wide_copy_focused_window(e, o); }},
  };
  for (const Case& c : cases) {
    ax_object* out = sentinel;
    EXPECT_EQ(c.call(nullptr, &out), AX_ERROR_ILLEGAL_ARGUMENT) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(c.call(app, nullptr), AX_ERROR_ILLEGAL_ARGUMENT) << c.what;
    out = sentinel;
    // The label picks the element: rows starting with 'f', the three "focused" ones, get the
    // system-wide element and the others get the application. A new row's label must follow this,
    // or the call is made on the wrong element.
    EXPECT_EQ(c.call(c.what[0] == 'f' ? system : app, &out), AX_ERROR_API_DISABLED) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  ax_object* out = sentinel;
  EXPECT_EQ(ax_attribute_copy_value(app, nullptr, &out), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_attribute_copy_values(app, "AXChildren", -1, 5, &out), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_attribute_copy_multiple_values(app, nullptr, 1, 0, &out), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_attribute_copy_parameterized_value(app, "AXLineForIndex", nullptr, &out),
            AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_attribute_copy_value(parameter, "AXTitle", &out), AX_ERROR_ILLEGAL_ARGUMENT)
      << "a value is no element";
  // Starting at 5, and the flag below at true, makes the reset visible: a failed call must leave 0
  // and false, not the caller's old values.
  intptr_t count = 5;
  EXPECT_EQ(ax_attribute_get_value_count(app, "AXChildren", &count), AX_ERROR_API_DISABLED);
  EXPECT_EQ(count, 0);
  bool settable = true;
  EXPECT_EQ(ax_attribute_is_settable(app, "AXValue", &settable), AX_ERROR_API_DISABLED);
  EXPECT_FALSE(settable);
  EXPECT_EQ(ax_attribute_set_value(app, "AXValue", nullptr), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_attribute_set_value(app, "AXValue", parameter), AX_ERROR_API_DISABLED);
  EXPECT_EQ(ax_action_perform(app, nullptr), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_action_perform(app, "AXRaise"), AX_ERROR_API_DISABLED);
  EXPECT_EQ(ax_ui_element_post_keyboard_event(nullptr, 0, 0, true), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_ui_element_post_keyboard_event(app, 0, 0, true), AX_ERROR_API_DISABLED);

  // What needs no application is answered.
  int32_t pid = 0;
  EXPECT_EQ(ax_ui_element_get_pid(app, &pid), AX_SUCCESS);
  EXPECT_EQ(pid, 314);
  EXPECT_EQ(ax_ui_element_get_pid(app, nullptr), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_ui_element_set_messaging_timeout(app, 0.25f), AX_SUCCESS);
  EXPECT_EQ(ax_ui_element_set_messaging_timeout(app, -1.0f), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_ui_element_set_messaging_timeout(nullptr, 1.0f), AX_ERROR_ILLEGAL_ARGUMENT);

  EXPECT_FALSE(ax_process_trust_api_enabled());
  EXPECT_FALSE(ax_process_trust_is_trusted());
  EXPECT_FALSE(ax_process_trust_is_trusted_with_prompt(true));
  EXPECT_EQ(ax_process_trust_make_process_trusted(nullptr), AX_ERROR_ILLEGAL_ARGUMENT);
  // The byte 0xc3 opens a two-byte UTF-8 sequence that never ends, so the path is refused as an
  // argument before the answer that the interface is disabled. The well-formed path on the next
  // line gets that answer.
  EXPECT_EQ(ax_process_trust_make_process_trusted("/usr/bin/\xc3"), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax_process_trust_make_process_trusted("/usr/bin/tarnwick"), AX_ERROR_API_DISABLED);

  ax_value_release(parameter);
  ax_ui_element_release(system);
  ax_ui_element_release(app);
}

// What a callback saw, handed to it through the user pointer because a C callback cannot capture
// anything. It has no lock: a test reads it on the thread that ran the callback, or after joining
// that thread.
struct Delivery {
  ax_observer_ref box = nullptr;
  std::string notification;
  int32_t pid = 0;
  // 999 is no kind, so a callback that did not run cannot be mistaken for one that got a null
  // info, whose kind is 0.
  uint32_t info_kind = 999;
  void* user = nullptr;
  std::thread::id thread;
  int calls = 0;
};

// The element and notification each arrive with a reference, so both are read first and released
// last. The box is only noted for comparison; releasing it here would use up the reference that
// the creating test gives back itself.
void record_plain(ax_observer_ref box, ax_element_ref element, ax_string_ref notification,
                  void* user) {
  auto* delivery = static_cast<Delivery*>(user);
  delivery->box = box;
  delivery->notification = text_of(notification);
  ax_ui_element_get_pid(element, &delivery->pid);
  delivery->user = user;
  delivery->thread = std::this_thread::get_id();
  ++delivery->calls;
  ax_observer_release_callback(element);
  ax_observer_release_callback(notification);
}

TEST_F(AxBridgeTest, ObserverCallbacksGetTheirObjectsAndNothingAfterRelease) {
  ax_observer_ref out = reinterpret_cast<ax_object*>(0x1);
  EXPECT_EQ(ax_observer_create(1, nullptr, &out), AX_ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ax_observer_create(1, record_plain, nullptr), AX_ERROR_ILLEGAL_ARGUMENT);

  ax_observer_ref box = nullptr;
  ASSERT_EQ(ax_observer_create(55, record_plain, &box), AX_SUCCESS);
  ax_element_ref element = ax_ui_element_create_application(55);
  EXPECT_EQ(ax_notification_add(box, nullptr, "AXTitleChanged", nullptr),
            AX_ERROR_ILLEGAL_ARGUMENT);
  // Nothing gets registered because no application can be reached, so no real notification would
  // arrive. That is why the test delivers one itself through the trampoline hook below.
  EXPECT_EQ(ax_notification_add(box, element, "AXTitleChanged", nullptr), AX_ERROR_API_DISABLED);
  EXPECT_EQ(ax_notification_remove(box, element, nullptr), AX_ERROR_ILLEGAL_ARGUMENT);

  Delivery delivery;
  // This is a reference of its own, released at the end with ax_value_release. It keeps the
  // observer alive after its box is gone, so the second firing below uses a valid object and tests
  // just the lookup of the box.
  ax_object* observer = ax_test_observer_of(box);
  ax_test_fire_trampoline(observer, element, "AXTitleChanged", nullptr, &delivery);
  EXPECT_EQ(delivery.calls, 1);
  EXPECT_EQ(delivery.box, box);
  EXPECT_EQ(delivery.notification, "AXTitleChanged");
  EXPECT_EQ(delivery.pid, 55);
  EXPECT_EQ(delivery.user, &delivery);

  ax_observer_release(box);
  ax_test_fire_trampoline(observer, element, "AXTitleChanged", nullptr, &delivery);
  EXPECT_EQ(delivery.calls, 1) << "no dispatch after release";
  ax_value_release(observer);
  ax_ui_element_release(element);
}

TEST_F(AxBridgeTest, InfoCallbacksGetTheInfoDictionary) {
  // This callback receives three owned objects, and the loop at its end releases all of them, info
  // included. The test keeps its own reference to the info dictionary and releases that one
  // separately.
  auto record = [](ax_observer_ref, ax_element_ref element, ax_string_ref notification,
                   ax_value_ref info, void* user) {
    auto* delivery = static_cast<Delivery*>(user);
    delivery->info_kind = ax_value_kind(info);
    delivery->notification = text_of(notification);
    ++delivery->calls;
    for (ax_object* object : {element, notification, info}) ax_observer_release_callback(object);
  };
  ax_observer_ref box = nullptr;
  ASSERT_EQ(ax_observer_create_with_info(8, record, &box), AX_SUCCESS);
  ax_element_ref element = ax_ui_element_create_application(8);
  ax_value_ref info = ax_value_create_dictionary(nullptr, nullptr, 0);
  ax_object* observer = ax_test_observer_of(box);
  Delivery delivery;
  ax_test_fire_trampoline(observer, element, "AXValueChanged", info, &delivery);
  EXPECT_EQ(delivery.calls, 1);
  EXPECT_EQ(delivery.info_kind, AX_KIND_DICTIONARY);
  EXPECT_EQ(delivery.notification, "AXValueChanged");
  ax_observer_release(box);
  ax_value_release(observer);
  ax_value_release(info);
  ax_ui_element_release(element);
}

// A callback may create and release observers: the registry lock is not held while it
// runs (held, this test would deadlock).
TEST_F(AxBridgeTest, ACallbackMayUseTheRegistry) {
  auto reenter = [](ax_observer_ref box, ax_element_ref element, ax_string_ref notification,
                    void* user) {
    ax_observer_ref another = nullptr;
    // Creating and releasing a second observer here enters the registry twice from inside a
    // dispatch, which is the step that would block if the lock were still held.
    ax_observer_create(
        2, [](ax_observer_ref, ax_element_ref, ax_string_ref, void*) {}, &another);
    ax_observer_release(another);
    ax_observer_release(box);  // the client lets go of its own box inside the callback
    ++static_cast<Delivery*>(user)->calls;
    ax_observer_release_callback(element);
    ax_observer_release_callback(notification);
  };
  ax_observer_ref box = nullptr;
  ASSERT_EQ(ax_observer_create(1, reenter, &box), AX_SUCCESS);
  // Taken before firing because the callback releases the box, and the observer has to outlive
  // that. The test releases only this reference afterwards; another release of the box would be
  // one too many.
  ax_object* observer = ax_test_observer_of(box);
  Delivery delivery;
  ax_test_fire_trampoline(observer, nullptr, "AXCreated", nullptr, &delivery);
  EXPECT_EQ(delivery.calls, 1);
  ax_value_release(observer);
}

// A scheduled observer is called on the thread running its run loop, which the callback
// stops; unscheduled again, the loop has nothing to wait for and returns at once.
TEST_F(AxBridgeTest, ScheduledCallbacksRunOnTheirRunLoop) {
  // Recording comes before stopping, and the stop must be called from inside the callback because
  // it acts on the current thread's run loop. Without it, the first run below would not return.
  auto stop_loop = [](ax_observer_ref box, ax_element_ref element, ax_string_ref notification,
                      void* user) {
    record_plain(box, element, notification, user);
    ax_stop_current_run_loop();
  };
  ax_observer_ref box = nullptr;
  ASSERT_EQ(ax_observer_create(3, stop_loop, &box), AX_SUCCESS);
  ax_object* observer = ax_test_observer_of(box);
  Delivery delivery;
  std::thread::id loop_thread;
  // Scheduling, running and stopping all refer to the current run loop, so they have to happen on
  // this one thread. Using a thread other than the test's own gives the thread comparison at the
  // end its meaning.
  std::thread runner([&] {
    loop_thread = std::this_thread::get_id();
    ax_observer_schedule_on_current_run_loop(box);
    ax_observer_schedule_on_current_run_loop(box);  // already scheduled: nothing
    // The observer is scheduled, so firing only queues the callback, and the count is still 0 on
    // the next line. In the earlier tests the observer is not scheduled and the callback has
    // already run when the hook returns.
    ax_test_fire_trampoline(observer, nullptr, "AXMoved", nullptr, &delivery);
    EXPECT_EQ(delivery.calls, 0) << "delivered only while the loop runs";
    ax_run_current_run_loop();
    ax_observer_unschedule_from_run_loop(box);
    // A loop that kept waiting here would hang the join below, so a fault in unscheduling shows as
    // a test that does not end, not as a failed expectation.
    ax_run_current_run_loop();
  });
  // The join must come before the checks: it makes the runner's writes to delivery and loop_thread
  // visible here without a lock. It also ends the use of the box and observer before they are
  // released.
  runner.join();
  EXPECT_EQ(delivery.calls, 1);
  EXPECT_EQ(delivery.thread, loop_thread);
  ax_observer_release(box);
  ax_value_release(observer);
}

}  // namespace
