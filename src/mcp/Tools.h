// The tools' work on the index handle, each answering a tools/call result:
// text content for an agent to read and structuredContent as the tool's
// output schema describes it (ToolCatalog.cpp). A refused or failed
// statement escapes as Failure, with the message KestrinQuery
// would print.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "console/AgentIndex.h"
#include "mcp/ToolCatalog.h"

namespace Tools {

using nlohmann::json;

// Written ahead as JSON text (JsonRpc::encoded), structuredContent only
// when `structured`.
json sql(AgentIndex& index, const ToolCatalog::ToolCall& call, bool structured);  // SqlTool.cpp
json search(AgentIndex& index, const ToolCatalog::ToolCall& call);                // SearchTool.cpp
json screenAt(AgentIndex& index, const ToolCatalog::ToolCall& call);              // ScreenAtTool.cpp
json schema();                                                                    // SqlTool.cpp

// --- Shared by the tools (SqlTool.cpp) ---
// A result of text blocks, with isError when `failed`.
json textResult(std::initializer_list<std::string_view> blocks, bool failed = false);
// A value as JSON: NULL as null, a BLOB as {"blob_bytes": N}, an infinite
// real as the text it prints as ("inf", "-inf").
json valueJson(const AgentIndex::Value& value);
// A value that should be a number, as a double; 0 for NULL or a text.
double realOf(const AgentIndex::Value& value);
// A sighting as the output schemas describe it, from a row's values at
// `at`: line, start, end, text, x, y, w, h.
json sightingJson(std::int64_t recording, const std::vector<AgentIndex::Value>& row, std::size_t at);

}  // namespace Tools
