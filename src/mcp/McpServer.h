// McpServer: the Model Context Protocol over standard input and output, one
// JSON-RPC message per line. It negotiates the protocol version, answers
// initialize, ping and tools/list at once on the reading thread, checks a
// tools/call's arguments there too and hands the call to a CallRunner, and
// passes notifications/cancelled on to it. Malformed JSON, unknown methods
// and bad arguments are answered with their JSON-RPC errors, and reading goes
// on. A batch (a JSON array, which 2025-03-26 allows) is answered with one
// array once every request in it has its reply.
//
// Threads: receive() and finish() on the reading thread; replies are written
// from it and from the calls thread, a whole line at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcp/CallRunner.h"
#include "mcp/ScreenHistory.h"

// Writes messages to standard output, one line each, whole.
class LineWriter {
 public:
  void write(const nlohmann::json& message);

 private:
  std::mutex mutex_;
};

class McpServer {
 public:
  // The versions this server speaks, latest first.
  static const std::vector<std::string>& protocolVersions();

  McpServer(ScreenHistory& history, LineWriter& out);

  // One line read from standard input.
  void receive(const std::string& line);
  // Standard input has closed: the calls received are answered, then the
  // calls thread ends.
  void finish();

 private:
  using Reply = std::function<void(std::optional<nlohmann::json>)>;
  void handle(const nlohmann::json& message, const Reply& reply);
  void batch(const nlohmann::json& messages);
  void notified(const std::string& method, const nlohmann::json& params);
  nlohmann::json initialize(const nlohmann::json& params);

  ScreenHistory& history_;
  LineWriter& out_;
  bool structured_ = true;  // the version agreed on knows structured results
  CallRunner runner_;
};
