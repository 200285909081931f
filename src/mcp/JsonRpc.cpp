/*
 * Builds JSON-RPC replies and writes messages as lines of text. A result that is already JSON text
 * travels inside the reply as a binary value; pieces() recognises it by that type, and append()
 * copies its bytes unparsed, while other single messages are dumped whole.
 */
#include "mcp/JsonRpc.h"

namespace JsonRpc {

json result(const json& id, json value) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}; }

json error(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json encoded(std::vector<std::uint8_t> bytes) { return json::binary(std::move(bytes)); }

json encoded(std::string_view text) { return encoded(std::vector<std::uint8_t>(text.begin(), text.end())); }

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

namespace {

void append(std::string& text, const json& message) {
  // Written element by element, since dumping the whole array would write an encoded result as
  // nlohmann's object of byte numbers.
  if (message.is_array()) {
    text.push_back('[');
    for (std::size_t i = 0; i < message.size(); ++i) {
      if (i > 0) text.push_back(',');
      append(text, message[i]);
    }
    text.push_back(']');
    return;
  }
  auto split = pieces(message);
  if (!split) {
    text += dumped(message);
    return;
  }
  text += split->before;
  text.append(reinterpret_cast<const char*>(split->result.data()), split->result.size());
  text += split->after;
}

}  // namespace

std::optional<Pieces> pieces(const json& message) {
  auto value = message.is_object() ? message.find("result") : message.end();
  if (value == message.end() || !value->is_binary()) return std::nullopt;
  // A reply made by result(): its other members are known.
  const auto& bytes = value->get_binary();
  // The span points into message, which must outlive the pieces unchanged. With id 7, before reads
  // {"jsonrpc":"2.0","id":7,"result": and the closing brace follows the bytes.
  return Pieces{
      R"({"jsonrpc":"2.0","id":)" + dumped(message["id"]) + R"(,"result":)", {bytes.data(), bytes.size()}, "}"};
}

std::string line(const json& message) {
  std::string text;
  append(text, message);
  text.push_back('\n');
  return text;
}

}  // namespace JsonRpc
