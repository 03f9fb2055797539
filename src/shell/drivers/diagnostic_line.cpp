#include "src/shell/drivers/diagnostic_line.hpp"

#include "support/fatal.hpp"

namespace tarnwick::shell {

// The lines carry their own "tarnwick: " prefix.
void write_diagnostic_line(std::string_view line) { support::diag(line, ""); }

}  // namespace tarnwick::shell
