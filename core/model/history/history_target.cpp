/*
 * Reads the target of a history record by splitting it into its two parts and passing each, with
 * its path, to the reader of the shared type. Both parts are required, and a failure in either
 * ends the read with that part's error.
 */
#include "core/model/history/history_target.hpp"

#include <string_view>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// The order matters: in the array form the first element is taken as the descriptor and the second
// as the display.
constexpr std::string_view kTargetFields[] = {"descriptor", "display"};

}  // namespace

support::JsonResult<HistoryTarget> read_history_target(const support::Json& value,
                                                       const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      support::RecordReader::open(value, path,
                                                  support::RecordShape{
                                                      .fields = kTargetFields,
                                                      .unknown = support::UnknownKeys::Ignore,
                                                      .by_position = true,
                                                  }));
  HistoryTarget target;
  TW_ASSIGN_OR_RETURN(target.descriptor,
                      rec.required("descriptor", [](const support::Json& v, const std::string& p) {
                        return TargetDescriptor::from_json(v, p);
                      }));
  TW_ASSIGN_OR_RETURN(target.display,
                      rec.required("display", [](const support::Json& v, const std::string& p) {
                        return TargetDisplay::from_json(v, p);
                      }));
  return target;
}

}  // namespace tarnwick::core
