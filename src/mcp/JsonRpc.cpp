#include "mcp/JsonRpc.h"

#include <cstring>

namespace JsonRpc {

json result(const json& id, json value) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}; }

json error(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json encoded(const std::string& text) {
  json::binary_t::container_type bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return json::binary(std::move(bytes));
}

namespace {

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void append(std::string& text, const json& message) {
  if (message.is_array()) {
    text.push_back('[');
    for (std::size_t i = 0; i < message.size(); ++i) {
      if (i > 0) text.push_back(',');
      append(text, message[i]);
    }
    text.push_back(']');
    return;
  }
  auto value = message.is_object() ? message.find("result") : message.end();
  if (value == message.end() || !value->is_binary()) {
    text += dumped(message);
    return;
  }
  // A reply made by result(): its other members are known.
  text += R"({"jsonrpc":"2.0","id":)" + dumped(message["id"]) + R"(,"result":)";
  const auto& bytes = value->get_binary();
  text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text.push_back('}');
}

}  // namespace

std::string line(const json& message) {
  std::string text;
  append(text, message);
  text.push_back('\n');
  return text;
}

}  // namespace JsonRpc
