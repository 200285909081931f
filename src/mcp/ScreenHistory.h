// ScreenHistory: the tools' host. It keeps one AgentIndex on the storage
// folder for the life of the server, and runs each call on it as a new
// statement of KestrinQuery's would run: brought up to date first (new
// generations, newly appended frames, the version check when the index has
// changed), then through the same checks and messages.
//
// The handle is made again only when one can't follow what changed: when
// the folder's form has changed under it (AgentIndex::outgrown()), and after
// a stopped call, which may have left half-read state in its caches (a
// decoded recording without its boxes, a numbering cut short).
//
// Threads: run(), timedOut(), stopped() and idle() on the calls thread; interrupt()
// from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/AgentIndex.h"
#include "mcp/CallRunner.h"

class ScreenHistory : public CallRunner::Host {
 public:
  // Opens the index in `folder`; nothing when it can't be opened.
  static std::unique_ptr<ScreenHistory> open(const std::string& folder);

  nlohmann::json run(const ToolCatalog::ToolCall& call) override;
  nlohmann::json timedOut(const ToolCatalog::ToolCall& call) override;
  void interrupt() override;
  void stopped() override;
  // Decodes and places the open recordings that changed since the last
  // time, so that the next question finds their lines ready. Without it a
  // question whose words a recording lacks reads that recording's frame
  // texts again each time, since such a recording is never kept.
  void idle() override;

  // Whether results carry structuredContent: the protocol version agreed
  // on knows it.
  void setStructured(bool structured) { structured_ = structured; }

 private:
  ScreenHistory(std::string folder, std::shared_ptr<AgentIndex> index);
  // The handle to answer with, made again when it has to be; null when the
  // index can't be opened any more.
  std::shared_ptr<AgentIndex> current();
  nlohmann::json answer(AgentIndex& index, const ToolCatalog::ToolCall& call);

  const std::string folder_;
  std::mutex mutex_;  // guards index_ against interrupt()
  std::shared_ptr<AgentIndex> index_;
  bool remake_ = false;
  // The recent database's data_version when idle() last placed its open
  // recordings, on the handle of that time.
  std::optional<std::string> placedAt_;
  std::atomic<bool> structured_{true};
};
