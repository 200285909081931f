// ToolCatalog: the tools this server offers, as tools/list shows them, and
// the check of a tools/call request against them. Each tool's input schema
// is made from the same list of parameters that checks its arguments, so
// that what a client is told and what the server accepts can't differ.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ToolCatalog {

using nlohmann::json;

// A tool call whose arguments passed the check: every argument present has
// the declared type and range, and none is unknown.
struct ToolCall {
  std::string tool;
  json arguments;  // an object
  std::chrono::milliseconds timeout;
};

// The tools, for tools/list; output schemas only when the protocol version
// knows them.
json list(bool withOutputSchemas);

// Checks the params of a tools/call request; throws JsonRpc::Error with
// kInvalidParams for an unknown tool or arguments it doesn't accept.
ToolCall checked(const json& params);

// A checked call's optional arguments.
std::optional<std::string> text(const ToolCall& call, const char* name);
std::optional<std::int64_t> integer(const ToolCall& call, const char* name);
std::optional<double> number(const ToolCall& call, const char* name);

}  // namespace ToolCatalog
