#include "support/json_parse.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

namespace tarnwick::support {
namespace {

// Builds the value from nlohmann's SAX events, the way its own DOM parser does, and
// checks keys and depth on the way.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(DuplicateKeys duplicates) : duplicates_(duplicates) {}

  Json result;
  std::optional<JsonError> error;

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool v) override { return add(Json(v)); }
  bool number_integer(number_integer_t v) override { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
  bool string(string_t& v) override { return add(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON", current_path()); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& frame = frames_.back();
    frame.key = k;
    if (!frame.keys.insert(k).second) {
      if (duplicates_ == DuplicateKeys::Refuse) {
        return fail(fmt::format("duplicate key `{}`", k), current_path());
      }
      frame.container->erase(k);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep the line and column.
    std::string_view what = ex.what();
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    if (!error) error = JsonError{std::string(what), ""};
    return false;
  }

 private:
  struct Frame {
    Json* container;
    std::string key;             // the member being read, for objects
    std::size_t next_index = 0;  // the element being read, for arrays
    std::unordered_set<std::string> keys;
  };

  bool fail(std::string message, std::string path) {
    if (!error) error = JsonError{std::move(message), std::move(path)};
    return false;
  }

  // The path of the value that is about to be added to the innermost open container.
  std::string current_path() const { return path_up_to(frames_.size()); }

  std::string path_up_to(std::size_t depth) const {
    std::string path = "$";
    for (std::size_t i = 0; i < depth; ++i) {
      const Frame& f = frames_[i];
      path = f.container->is_object() ? json_path_key(path, f.key)
                                      : json_path_index(path, f.next_index);
    }
    return path;
  }

  // Places a value in the innermost open container (or as the result) and returns it.
  Json* place(Json&& value) {
    if (frames_.empty()) {
      result = std::move(value);
      return &result;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      frame.container->push_back(std::move(value));
      ++frame.next_index;
      return &frame.container->back();
    }
    auto [it, inserted] =
        frame.container->get_ref<Json::object_t&>().emplace(frame.key, std::move(value));
    return &it->second;
  }

  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (frames_.size() >= kMaxJsonDepth) {
      return fail(fmt::format("nesting deeper than {} levels", kMaxJsonDepth), current_path());
    }
    Json* placed = place(std::move(container));
    // An array's index advanced when the container was placed; step back while it is open
    // so that paths inside it name the right element.
    if (!frames_.empty() && frames_.back().container->is_array()) --frames_.back().next_index;
    frames_.push_back(Frame{placed, {}, 0, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!frames_.empty() && frames_.back().container->is_array()) ++frames_.back().next_index;
    return true;
  }

  DuplicateKeys duplicates_;
  std::vector<Frame> frames_;
};

}  // namespace

Result<Json, JsonError> parse_json(std::string_view text, DuplicateKeys duplicates) {
  StrictBuilder builder(duplicates);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return unexpected(JsonError{ex.what(), ""});
  }
  if (!ok || builder.error) {
    return unexpected(builder.error.value_or(JsonError{"the text is not JSON", ""}));
  }
  return std::move(builder.result);
}

}  // namespace tarnwick::support
