// JSON-RPC 2.0 as the MCP stdio transport carries it: one message per line.
// The codes of its errors, and the two shapes of a reply.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace JsonRpc {

using nlohmann::json;

enum Code : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
};

// A request that fails as a whole; its reply is an error object.
struct Error {
  int code;
  std::string message;
};

json result(const json& id, json value);
// A result written already as JSON text (see JsonText), for an answer too
// large to build as a tree: held as a binary value, whose bytes line()
// writes in its place.
json encoded(std::vector<std::uint8_t> bytes);
json encoded(std::string_view text);
json error(const json& id, int code, const std::string& message);

// A value as compact JSON text, invalid UTF-8 replaced rather than refused.
std::string dumped(const json& value);

// A message (or a batch of them) as one line of text: no line breaks inside
// (JSON escapes them), invalid UTF-8 replaced rather than refused.
std::string line(const json& message);

// A reply made by result() around an encoded result, as its line in three
// pieces, so that the result's bytes are written from where they are:
// nothing for any other message.
struct Pieces {
  std::string before;
  std::span<const std::uint8_t> result;
  std::string_view after;
};
std::optional<Pieces> pieces(const json& message);

}  // namespace JsonRpc
