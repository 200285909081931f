// QueryMemo: the lines of one OpenView that the last few query expressions
// matched. Agents ask the same question again and again while the recorder
// writes; over a recording that hasn't changed since, the answer is taken
// from here instead of filtering and matching every line of the view again.
//
// It lives in the view it describes, so it can never outlive those lines: a
// recording that changes gets a new view, and with it an empty memo.
//
// Threads: any. Views are shared, so the memo guards itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace open_recordings {

class QueryMemo {
 public:
  // Enough for an agent's handful of questions in turn; the oldest goes first.
  static constexpr std::size_t kExpressions = 4;

  QueryMemo() = default;
  // A copy starts empty: it belongs to a view whose lines may be changed.
  QueryMemo(const QueryMemo&) {}
  QueryMemo& operator=(const QueryMemo&) {
    std::lock_guard guard(lock_);
    entries_.clear();
    return *this;
  }

  // The indexes of the lines `expression` matched, ascending; nothing when
  // it isn't remembered.
  std::optional<std::vector<std::int64_t>> find(const std::string& expression) const {
    std::lock_guard guard(lock_);
    for (const auto& [known, lines] : entries_)
      if (known == expression) return lines;
    return std::nullopt;
  }

  void keep(const std::string& expression, std::vector<std::int64_t> lines) {
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_)
      if (entry.first == expression) return;
    if (entries_.size() == kExpressions) entries_.pop_front();
    entries_.emplace_back(expression, std::move(lines));
  }

 private:
  mutable std::mutex lock_;
  std::deque<std::pair<std::string, std::vector<std::int64_t>>> entries_;  // guarded by lock_
};

}  // namespace open_recordings
