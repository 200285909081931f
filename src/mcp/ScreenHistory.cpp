/*
 * run() takes a handle from current(), brings it up to date, lets answer() pick the tool and turns
 * whatever is thrown into an error result. A stopped call or a read in trouble sets remake_, and
 * the next current() then opens a new handle. remake_ and placedAt_ belong to the calls thread and
 * need no lock; index_ is also reached by interrupt(), hence mutex_.
 */
#include "mcp/ScreenHistory.h"

#include <unistd.h>

#include <exception>

#include "base/Failure.h"
#include "base/Sqlite.h"
#include "mcp/Tools.h"

namespace {

// Standard output carries the protocol, so messages for people go to standard error.
void log(const std::string& line) {
  std::string text = "kestrin-mcp: " + line + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

std::unique_ptr<ScreenHistory> ScreenHistory::open(const std::string& folder) {
  auto index = AgentIndex::open(folder);
  if (!index) return nullptr;
  return std::unique_ptr<ScreenHistory>(new ScreenHistory(folder, std::move(index)));
}

ScreenHistory::ScreenHistory(std::string folder, std::shared_ptr<AgentIndex> index)
    : folder_(std::move(folder)), index_(std::move(index)) {}

// The lock is held just to copy or replace the pointer, not while opening, so interrupt() is not
// kept waiting. If opening fails, index_ becomes null and the next call tries again.
std::shared_ptr<AgentIndex> ScreenHistory::current() {
  std::shared_ptr<AgentIndex> index;
  {
    std::lock_guard lock(mutex_);
    index = index_;
  }
  if (index && !remake_ && !index->outgrown()) return index;
  log(remake_ ? "opening the index again after a call stopped or cut short"
              : "opening the index again: its folder changed");
  index = AgentIndex::open(folder_);
  remake_ = false;
  // SQLite's data_version values can be compared only within one connection, so the old one means
  // nothing on a new handle.
  placedAt_.reset();
  std::lock_guard lock(mutex_);
  index_ = index;
  return index;
}

nlohmann::json ScreenHistory::run(const ToolCatalog::ToolCall& call) {
  try {
    // Answered before current(), as the schema text needs no index.
    if (call.tool == "schema") return Tools::schema();
    auto index = current();
    if (!index) return Tools::textResult({"No index at " + folder_ + " any more."}, true);
    index->catchUp();
    nlohmann::json result = answer(*index, call);
    if (!structured_ && result.is_object()) result.erase("structuredContent");
    return result;
  } catch (const Failure& failure) {
    // A read cut short may have left a cache half filled: the next call
    // starts from a fresh handle.
    if (sql::trouble()) remake_ = true;
    return Tools::textResult({failure.description()}, true);
  } catch (const std::exception& failure) {
    log(std::string("a call failed: ") + failure.what());
    return Tools::textResult({std::string("The call failed: ") + failure.what()}, true);
  } catch (...) {
    return Tools::textResult({"The call failed."}, true);
  }
}

nlohmann::json ScreenHistory::answer(AgentIndex& index, const ToolCatalog::ToolCall& call) {
  if (call.tool == "sql") return Tools::sql(index, call, structured_);
  if (call.tool == "search") return Tools::search(index, call);
  // What is left is screen_at: checked() lets through catalog names only, and run() has already
  // taken schema.
  return Tools::screenAt(index, call);
}

nlohmann::json ScreenHistory::timedOut(const ToolCatalog::ToolCall& call) {
  return Tools::textResult(
      {"Stopped: the call ran longer than its timeout_ms of " + std::to_string(call.timeout.count()) +
       " ms. Narrow it (a time window, a recording, a LIMIT) or give it a longer timeout_ms."},
      true);
}

void ScreenHistory::interrupt() {
  // Held through the call, so that current() can't let go of the handle in between.
  std::lock_guard lock(mutex_);
  if (index_) index_->interrupt();
}

void ScreenHistory::stopped() {
  remake_ = true;
  placedAt_.reset();
}

void ScreenHistory::idle() {
  std::shared_ptr<AgentIndex> index;
  {
    std::lock_guard lock(mutex_);
    index = index_;
  }
  if (!index || remake_ || !index->hasRecent()) return;
  try {
    // Another connection's commit moves it on; this handle's reads don't.
    auto version = index->text("PRAGMA recent.data_version");
    if (!version || version == placedAt_) return;
    auto& open = index->core().openRecordings();
    open.prepare(open.list(), true);
    // Noted only after prepare() succeeds, so a failure is tried again at the next idle time. The
    // version was read beforehand, so a commit made meanwhile still shows as a change.
    placedAt_ = version;
  } catch (...) {
    // Only a head start: the next call reads what it needs itself.
  }
}
