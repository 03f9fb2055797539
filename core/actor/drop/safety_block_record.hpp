#pragma once
// The journalled record of a validation point's refusal, and the interface a refusal is
// written through.

#include <string>

#include "core/actor/drop/block_reason.hpp"

namespace tarnwick::core {

struct SafetyBlockRecord {
  std::string message;
  std::string remedy;  // the remedy for the point it was made at
  BlockReason reason;
  CheckResults checks{};
  PointIndex point = 0;

  bool operator==(const SafetyBlockRecord&) const = default;

  // The record of a refusal with its texts for the point.
  static SafetyBlockRecord of(const BlockReason& reason, const CheckResults& checks,
                              PointIndex point) {
    return {std::string(reason.message()), std::string(reason.remedy(point)), reason, checks,
            point};
  }
};

class SafetyBlockRecorder {
 public:
  virtual ~SafetyBlockRecorder() = default;
  virtual void record_safety_block(const SafetyBlockRecord& record) = 0;
};

}  // namespace tarnwick::core
