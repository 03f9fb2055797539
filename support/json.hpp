#pragma once
// The JSON value type whole, for the code that builds or reads JSON values. Headers
// that only name the type include "support/json_fwd.hpp".

#include <nlohmann/json.hpp>

#include "support/json_fwd.hpp"
