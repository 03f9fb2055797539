/*
 * Checks the JSON record, enum and scalar readers by parsing short texts and comparing either the
 * values read or the exact error text and path. Record cases mostly share one route: parse turns
 * the text into a Json, read_sample opens a RecordReader over it and takes the three fields in a
 * fixed order, and the first failure returns early with its error. write_sample goes the opposite
 * way, so one test can follow unknown keys from input to output. The enum and scalar cases call
 * their readers directly, with a starting path of their own.
 */
#include "support/json_read.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::support {
namespace {

// ADD_FAILURE marks the test as failed without stopping it, since the fatal ASSERT macros cannot
// be used in a function that returns a value. A text that does not parse comes back as a null
// Json, and the caller goes on with that.
Json parse(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) ADD_FAILURE() << parsed.error().describe();
  return parsed.value_or(Json());
}

// A small record to read in every mode: {"name": text, "count": u32 (default 0),
// "mode": "fast" | "slow" (default "fast")}.
constexpr std::string_view kFields[] = {"name", "count", "mode"};
// The position of a name is the number that stands for it, "fast" 0 and "slow" 1, so reordering
// this list changes both reading and writing.
constexpr std::string_view kModes[] = {"fast", "slow"};

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  // Index into kModes. write_sample uses it without a range check, so it must stay below 2.
  std::size_t mode = 0;
  KeptKeys kept;
};

// Binds the list of names, so that read_enum fits the (value, path) shape in which the record
// reader calls a field's reader.
JsonResult<std::size_t> read_mode(const Json& v, const std::string& path) {
  return read_enum(v, path, kModes);
}

JsonResult<Sample> read_sample(const Json& v, UnknownKeys unknown, bool by_position = false) {
  TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(v, "$", {kFields, unknown, by_position}));
  Sample s;
  // Each of these three lines returns from the function on an error, so of several bad fields the
  // first in this order is reported.
  TW_ASSIGN_OR_RETURN(s.name, rec.required("name", read_string));
  TW_ASSIGN_OR_RETURN(s.count, rec.or_default("count", read_unsigned<std::uint32_t>, 0u));
  TW_ASSIGN_OR_RETURN(s.mode, rec.or_default("mode", read_mode, std::size_t{0}));
  s.kept = rec.kept();
  return s;
}

Json write_sample(const Sample& s) {
  Json out = Json::object();
  out["name"] = s.name;
  out["count"] = s.count;
  out["mode"] = kModes[s.mode];
  append_kept_keys(out, s.kept);
  return out;
}

TEST(RecordReader, UnknownKeysByMode) {
  Json v = parse(R"({"name":"a","zeta":1,"Alpha":[true],"alpha":null,"\u00e9":2})");

  // The error names `zeta`, the first unknown key in the text, although "Alpha" is smaller in byte
  // order.
  auto strict = read_sample(v, UnknownKeys::Reject);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().describe(),
            "unknown field `zeta`, expected one of `name`, `count` or `mode` at $");

  auto lenient = read_sample(v, UnknownKeys::Ignore);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_TRUE(lenient->kept.empty());

  // Kept keys are written back after the known keys, in byte order ("A" < "a" < "z" < "é").
  auto kept = read_sample(v, UnknownKeys::Keep);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(to_compact_json(write_sample(*kept)),
            R"({"name":"a","count":0,"mode":"fast","Alpha":[true],"alpha":null,"zeta":1,"é":2})");
}

TEST(RecordReader, ReportsFieldErrorsWithTheirPath) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The large counts fail in two ways. 4294967296 is 2^32, one too many for the field but still an
  // integer, so its value is at fault. 18446744073709551616 is 2^64, too large for any 64-bit
  // integer, so it arrives as a floating point number and its type is at fault. 1.0 and 1e2 are
  // refused although they are whole numbers.
  const Case cases[] = {
      {R"({})", "missing field `name` at $"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at $.name"},
      {R"({"name":"a","count":1.0})",
       "invalid type: floating point `1.0`, expected a non-negative integer at $.count"},
      {R"({"name":"a","count":1e2})",
       "invalid type: floating point `100.0`, expected a non-negative integer at $.count"},
      {R"({"name":"a","count":-1})",
       "invalid value: integer `-1`, expected a non-negative integer at $.count"},
      {R"({"name":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected an integer of at most 4294967295 at $.count"},
      {R"({"name":"a","count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected a non-negative integer "
       "at $.count"},
      {R"({"name":"a","mode":"Fast"})",
       "unknown variant `Fast`, expected one of `fast` or `slow` at $.mode"},
      {R"("text")", "invalid type: string \"text\", expected a map at $"},
  };
  for (const Case& c : cases) {
    auto r = read_sample(parse(c.text), UnknownKeys::Ignore);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().describe(), c.error) << c.text;
  }
}

TEST(RecordReader, ReadsAnArrayByPosition) {
  // Elements are matched to kFields in order: "a" is the name, 3 the count and "slow" the mode,
  // whose index is 1.
  auto full = read_sample(parse(R"(["a", 3, "slow"])"), UnknownKeys::Reject, true);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->count, 3u);
  EXPECT_EQ(full->mode, 1u);

  auto shortened = read_sample(parse(R"(["a"])"), UnknownKeys::Reject, true);
  ASSERT_TRUE(shortened.has_value());  // missing trailing values take their defaults
  EXPECT_EQ(shortened->count, 0u);

  // The required name has no element to come from, so an empty array gives the same error as an
  // empty object.
  auto empty = read_sample(parse(R"([])"), UnknownKeys::Reject, true);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().describe(), "missing field `name` at $");

  auto too_long = read_sample(parse(R"(["a", 1, "fast", 9])"), UnknownKeys::Reject, true);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().describe(), "invalid length 4, expected at most 3 elements at $");

  // The path of a bad element holds its array index, not the field name: the count is read from
  // index 1, where the text "3" is no integer.
  auto bad_element = read_sample(parse(R"(["a", "3"])"), UnknownKeys::Reject, true);
  ASSERT_FALSE(bad_element.has_value());
  EXPECT_EQ(bad_element.error().path, "$[1]");

  // Without the by-position form an array is just the wrong type.
  EXPECT_FALSE(read_sample(parse(R"(["a"])"), UnknownKeys::Reject).has_value());
}

TEST(ReadEnum, AcceptsTheNameTheUnitObjectAndWhereAllowedTheIndex) {
  struct Case {
    const char* text;
    bool index_allowed;
    // The index into kModes, or none where the read must fail.
    std::optional<std::size_t> expected;
  };
  // An object is accepted only with a single key that is a known name and has null as its value. A
  // number needs index_allowed and must be the integer 0 or 1, so 1.0 fails, and names are
  // compared with their case.
  const Case cases[] = {
      {R"("slow")", false, 1},
      {R"({"slow":null})", false, 1},
      {R"({"slow":1})", false, std::nullopt},
      {R"({"slow":null,"fast":null})", false, std::nullopt},
      {R"({"other":null})", false, std::nullopt},
      {R"({})", false, std::nullopt},
      {R"(1)", false, std::nullopt},
      {R"(1)", true, 1},
      {R"(0)", true, 0},
      {R"(2)", true, std::nullopt},
      {R"(-1)", true, std::nullopt},
      {R"(1.0)", true, std::nullopt},
      {R"(null)", true, std::nullopt},
      {R"("SLOW")", true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read_enum(parse(c.text), "$", kModes, EnumForms{.index = c.index_allowed});
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().describe();
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(r.has_value()) << c.text;
    }
  }
  EXPECT_EQ(read_enum(parse("5"), "$.m", kModes, {.index = true}).error().describe(),
            "invalid value: integer `5`, expected variant index 0 <= i < 2 at $.m");
}

TEST(RecordReader, OptionalMembersTreatNullAsAbsent) {
  constexpr std::string_view fields[] = {"label"};
  for (const char* text : {R"({})", R"({"label":null})"}) {
    Json v = parse(text);
    auto rec = RecordReader::open(v, "$", {fields});
    ASSERT_TRUE(rec.has_value());
    // There are two layers here: the outer result says that the read worked, the inner optional
    // whether there was a value.
    auto label = rec->optional("label", read_string);
    ASSERT_TRUE(label.has_value());
    EXPECT_FALSE(label->has_value()) << text;
  }
  // A value of the wrong type is an error and does not count as absent.
  Json wrong = parse(R"({"label":7})");
  auto rec = RecordReader::open(wrong, "$", {fields});
  EXPECT_FALSE(rec->optional("label", read_string).has_value());
}

TEST(ReadScalars, IntegerRangesAreExact) {
  // A detour through a double would round 2^64 - 1 and 2^63 - 1 up to the next power of two, so
  // these limits show that integers stay integers. One step beyond the signed maximum must fail
  // instead of wrapping to a negative number.
  EXPECT_EQ(*read_u64(parse("18446744073709551615"), "$"), UINT64_MAX);
  EXPECT_EQ(*read_i64(parse("-9223372036854775808"), "$"), INT64_MIN);
  EXPECT_EQ(*read_i64(parse("9223372036854775807"), "$"), INT64_MAX);
  EXPECT_FALSE(read_i64(parse("9223372036854775808"), "$").has_value());
  EXPECT_FALSE(read_bool(parse("0"), "$").has_value());
  auto list = read_string_list(parse(R"(["a", 1])"), "$.l");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().path, "$.l[1]");
}

}  // namespace
}  // namespace tarnwick::support
