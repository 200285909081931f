/*
 * Looks entries up by a linear scan of one list ordered by use: a hit moves its entry to the
 * front, an insertion evicts from the back, and lines_ follows both.
 */
#include "search/LineCache.h"

namespace search {
namespace {

bool sameRange(const LineCache::Range& a, const LineCache::Range& b) {
  // Two absent ranges match; an absent and a present one don't.
  if (!a || !b) return !a && !b;
  return a->lower == b->lower && a->upper == b->upper;
}

}  // namespace

std::list<LineCache::Entry>::iterator LineCache::locate(const std::string& expression, Range among) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->expression == expression && sameRange(entry->among, among)) return entry;
  }
  return entries_.end();
}

std::shared_ptr<const LineCache::Lines> LineCache::find(const std::string& expression, Range among) {
  auto entry = locate(expression, among);
  if (entry == entries_.end()) return nullptr;
  // Splicing relinks the node, so `entry` stays valid for the return.
  entries_.splice(entries_.begin(), entries_, entry);
  return entry->lines;
}

void LineCache::keep(const std::string& expression, Range among, std::shared_ptr<const Lines> lines) {
  if (!lines || lines->size() > kLines) return;
  // The old answer goes first, so its size can't push out other entries.
  if (auto old = locate(expression, among); old != entries_.end()) {
    lines_ -= old->lines->size();
    entries_.erase(old);
  }
  // With 16 entries held, one goes to make room for the new one.
  while (!entries_.empty() && (entries_.size() >= kEntries || lines_ + lines->size() > kLines)) {
    lines_ -= entries_.back().lines->size();
    entries_.pop_back();
  }
  // Counted before the move below empties `lines`.
  lines_ += lines->size();
  entries_.push_front({expression, among, std::move(lines)});
}

void LineCache::clear() {
  entries_.clear();
  lines_ = 0;
}

}  // namespace search
