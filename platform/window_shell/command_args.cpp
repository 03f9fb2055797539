/*
 * Holds the argument reader's non-template parts: finding a key, naming its JSON path and wording
 * the errors that the header's templates return.
 */
#include "platform/window_shell/command_args.hpp"

#include "platform/window_shell/invoke.hpp"

namespace tarnwick::platform::window_shell {

support::JsonResult<double> ArgumentReader<double>::read(const support::Json& v,
                                                         const std::string& path) {
  if (!v.is_number()) return support::unexpected(support::invalid_type(v, "a number", path));
  return v.get<double>();
}

const support::Json* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys: a required key is reported missing,
  // an optional one is none.
  if (!args_->is_object()) return nullptr;
  auto found = args_->find(std::string(key));
  // Points into the caller's JSON; a null value is still found.
  return found == args_->end() ? nullptr : &*found;
}

std::string CommandArgs::path_of(std::string_view key) const {
  return support::json_path_key("$", key);
}

std::string CommandArgs::missing(std::string_view key) const {
  return argument_error(command_, key,
                        "command " + command_ + " missing required key " + std::string(key));
}

std::string CommandArgs::invalid(std::string_view key, const support::JsonError& error) const {
  return argument_error(command_, key, error.describe());
}

}  // namespace tarnwick::platform::window_shell
