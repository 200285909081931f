// The passage matching function: `passage_each`, an auxiliary function of the
// full-text engine that hands every matching passage row to the store's
// `PassageSink`, and the per-part statement that makes the engine call it.
//
// A passage document holds several lines, so a MATCH on `passage_fts_<part>`
// only says that a passage matches; the sink's callback (usually
// `PassageQuery::row`) works out which of its lines do.
//
// Threads: the store's thread; the engine calls the function synchronously
// while the statement is stepped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pack/LineRange.h"
#include "pack/PassageSink.h"

namespace pack {
class Store;
}  // namespace pack

namespace passages {

// Registers `passage_each` on the store's connection, once per store. False
// when the engine's API can't be reached or refuses the function; the
// connection's error message then says why.
bool offerPassages(pack::Store& store);

// Runs the passage table of `part` against `expression` (and `among`, a
// closed range of first lines), calling `each` for every matching passage in
// ascending row id. Nothing on success; otherwise the engine's message (a
// malformed expression, a missing table, a function that can't be
// registered).
std::optional<std::string> passages(std::int64_t part, const std::string& expression,
                                    std::optional<pack::LineRange> among, pack::Store& store,
                                    const pack::PassageSink::Each& each);

}  // namespace passages
