// The sealed line search across every part of the index, as a statement
// runs it: sequential on the handle's own store while that is quick, then
// handed to the search workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/Search.h"

namespace search {

// Ascending sealed line numbers matching `expression` in `parts`, grouped by
// part. `workers` gives the Search to hand the rest to (null: go on alone);
// `workersOpen` says whether one with several connections is open already.
// Throws Failure with the engine's message.
Search::Lines sealedLines(pack::Store& store, const std::vector<std::int64_t>& parts, const std::string& expression,
                          Search::Range among, bool workersOpen,
                          const std::function<std::shared_ptr<Search>()>& workers);

}  // namespace search
