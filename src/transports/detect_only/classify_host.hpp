#pragma once
// Which application hosts an agent process: the walk up its ancestors in the process
// table to the first tmux client, iTerm2 session server or accepted running
// application. An agent whose ancestry cannot be read, or leads to no host, is still
// listed, under the unknown host.
//
// Threading: blocking (application look-ups); runs inside the scan's job.

#include "src/agents/process_row.hpp"
#include "src/agents/process_tree.hpp"
#include "src/transports/detect_only/host.hpp"
#include "src/transports/detect_only/process_reads.hpp"

namespace tarnwick::transports::detect_only {

Host classify_host(const agents::ProcessTree& table, const agents::ProcessRow& row,
                   ProcessReads& reads);

}  // namespace tarnwick::transports::detect_only
