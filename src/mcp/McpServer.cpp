/*
 * Each input line takes one path: receive() parses it, then hands a single message to handle() or
 * an array to batch(). handle() checks the envelope and either answers on the spot or submits a
 * tools/call to runner_. In both cases the answer travels through a Reply callback, which gets
 * nullopt when there is nothing to send, so a batch can collect answers that arrive later from the
 * other thread. What initialize() agrees on is kept in structured_ and passed to history_, and
 * shapes the tool list and results from then on.
 */
#include "mcp/McpServer.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "mcp/JsonRpc.h"

using nlohmann::json;

namespace {

const char* const kInstructions =
    "A history of the text seen on this computer's screen, recording by recording. search finds where words "
    "were seen, newest first; screen_at shows what was on screen at a moment; sql answers any read-only SQL "
    "over the tables screen_text and frames; schema describes the tables, the times and the full-text "
    "syntax.";

// An unsigned id counts as an integer here too; null, 1.5 or true do not pass.
bool validId(const json& id) { return id.is_string() || id.is_number_integer(); }

// Writes the pieces in order, whole, or until the client has gone (reading
// ends soon then).
void writeAll(std::vector<std::string_view> pieces) {
  // iovec wants a pointer to non-const, though writev only reads. The entries point into the
  // caller's text, which has to stay alive until this returns.
  std::vector<iovec> rest;
  // With empty pieces left out, writev is called only when there are bytes to send, so a return of
  // 0 can't come from an empty piece.
  for (std::string_view piece : pieces)
    if (!piece.empty()) rest.push_back({const_cast<char*>(piece.data()), piece.size()});
  std::size_t first = 0;
  while (first < rest.size()) {
    // writev refuses more than IOV_MAX entries in one call; the rest go in the next round.
    int count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
    ssize_t written = ::writev(STDOUT_FILENO, rest.data() + first, count);
    if (written <= 0) return;
    // writev may stop partway. With pieces of 10 and 5 bytes and 12 written, the first is used up
    // and passed, and the second moves on by 2 and has 3 left for the next call.
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      std::size_t taken = std::min(left, rest[first].iov_len);
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + taken;
      rest[first].iov_len -= taken;
      left -= taken;
      if (rest[first].iov_len == 0) ++first;
    }
  }
}

}  // namespace

void LineWriter::write(const json& message) {
  // A large answer's bytes go out from where they are, not copied into a line.
  if (auto split = JsonRpc::pieces(message)) {
    std::string_view result(reinterpret_cast<const char*>(split->result.data()), split->result.size());
    // One message may take several writev calls, so the lock covers them all; otherwise another
    // thread's line could land in the middle of this one.
    std::lock_guard lock(mutex_);
    writeAll({split->before, result, split->after, "\n"});
    return;
  }
  std::string text = JsonRpc::line(message);
  std::lock_guard lock(mutex_);
  writeAll({text});
}

// The order matters: initialize() falls back to the first entry.
const std::vector<std::string>& McpServer::protocolVersions() {
  static const std::vector<std::string> versions = {"2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

// runner_ is the last member, so it is destroyed first. history and out are held by reference and
// must outlive the server, since replies still use them from the calls thread.
McpServer::McpServer(ScreenHistory& history, LineWriter& out) : history_(history), out_(out), runner_(history) {}

// A blank line is ignored. With false as its last argument, parse() returns a discarded value on
// bad JSON instead of throwing. An empty array is no batch: it goes to handle(), which answers
// Invalid Request with a null id.
void McpServer::receive(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  json message = json::parse(line, nullptr, false);
  if (message.is_discarded()) {
    out_.write(JsonRpc::error(nullptr, JsonRpc::kParseError, "Parse error"));
  } else if (message.is_array() && !message.empty()) {
    batch(message);
  } else {
    handle(message, [this](std::optional<json> reply) {
      if (reply) out_.write(*reply);
    });
  }
}

void McpServer::finish() { runner_.drain(); }

// Calls may finish after this returns, so each callback shares ownership of the slots. A slot
// keeps its message's place, so the answers come in the order of the messages, whichever finishes
// first.
void McpServer::batch(const json& messages) {
  struct Replies {
    std::mutex mutex;
    std::vector<std::optional<json>> slots;
    std::size_t pending;
  };
  auto replies = std::make_shared<Replies>();
  replies->slots.resize(messages.size());
  // Set to the full count before the first handle(): counting up in the loop would let an
  // immediate answer reach zero and send the array too early.
  replies->pending = messages.size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    handle(messages[i], [this, replies, i](std::optional<json> reply) {
      std::lock_guard lock(replies->mutex);
      replies->slots[i] = std::move(reply);
      // For a ping, a notification and a tools/call, the count goes from 3 to 1 while the loop
      // runs if the call is still at work; its answer brings 0 and writes an array of two.
      // Messages without an answer must report nullopt too, or the count would stay above zero.
      if (--replies->pending > 0) return;
      json all = json::array();
      for (auto& slot : replies->slots) {
        if (slot) all.push_back(std::move(*slot));
      }
      // A batch of nothing but notifications writes no line at all.
      if (!all.empty()) out_.write(all);
    });
  }
}

// Each path has to end in one call of reply, with nullopt for silence, because batch() counts
// them.
void McpServer::handle(const json& message, const Reply& reply) {
  bool hasId = message.is_object() && message.contains("id");
  json id = hasId ? message["id"] : json();
  // The contains() tests come first because operator[] on a const json needs the key to be there.
  if (!message.is_object() || !message.contains("jsonrpc") || message["jsonrpc"] != "2.0" || (hasId && !validId(id))) {
    reply(JsonRpc::error(validId(id) ? id : json(), JsonRpc::kInvalidRequest, "Invalid Request"));
    return;
  }
  if (!message.contains("method")) {
    // A reply from the client: this server asks nothing, so nothing waits for it.
    bool isReply = hasId && (message.contains("result") || message.contains("error"));
    reply(isReply ? std::nullopt : std::optional(JsonRpc::error(id, JsonRpc::kInvalidRequest, "Invalid Request")));
    return;
  }
  if (!message["method"].is_string()) {
    // Without an id the message is a notification, which gets no answer even when malformed.
    reply(hasId ? std::optional(JsonRpc::error(id, JsonRpc::kInvalidRequest, "Invalid Request")) : std::nullopt);
    return;
  }
  std::string method = message["method"];
  json params = message.value("params", json::object());
  // The id decides, not the method: a tools/call without one runs nothing.
  if (!hasId) {
    notified(method, params);
    reply(std::nullopt);
    return;
  }
  // initialize() and ToolCatalog::checked() throw their refusals, and the catch below turns them
  // into the reply for this id.
  try {
    if (method == "initialize") {
      reply(JsonRpc::result(id, initialize(params)));
    } else if (method == "ping") {
      reply(JsonRpc::result(id, json::object()));
    } else if (method == "tools/list") {
      reply(JsonRpc::result(id, ToolCatalog::list(structured_)));
    } else if (method == "tools/call") {
      // The callback holds copies of reply and id, as it may run after handle() has returned. A
      // call that ends without a result sends nothing.
      runner_.submit(id, ToolCatalog::checked(params), [reply, id](std::optional<json> result) {
        reply(result ? std::optional(JsonRpc::result(id, std::move(*result))) : std::nullopt);
      });
    } else {
      throw JsonRpc::Error{JsonRpc::kMethodNotFound, "Method not found: " + method};
    }
  } catch (const JsonRpc::Error& error) {
    reply(JsonRpc::error(id, error.code, error.message));
  }
}

void McpServer::notified(const std::string& method, const json& params) {
  if (method == "notifications/cancelled" && params.is_object() && params.contains("requestId")) {
    runner_.cancel(params["requestId"]);
  }
  // notifications/initialized and any other notification need nothing.
}

json McpServer::initialize(const json& params) {
  if (!params.is_object() || !params.contains("protocolVersion") || !params["protocolVersion"].is_string()) {
    throw JsonRpc::Error{JsonRpc::kInvalidParams, "initialize needs protocolVersion, a string"};
  }
  // The client's version when this server speaks it, else the latest this
  // server speaks, for the client to accept or to disconnect.
  std::string asked = params["protocolVersion"];
  const auto& versions = protocolVersions();
  std::string version = std::find(versions.begin(), versions.end(), asked) != versions.end() ? asked : versions[0];
  // Structured results and output schemas came with 2025-06-18.
  structured_ = version >= "2025-06-18";
  // Results are built on the calls thread, so the host keeps its own atomic copy; structured_ here
  // is read on the reading thread alone.
  history_.setStructured(structured_);
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", "kestrin-mcp"}, {"title", "Kestrin screen history"}, {"version", "1.0.0"}}},
          {"instructions", kInstructions}};
}
