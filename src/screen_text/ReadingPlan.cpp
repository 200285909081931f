// The reading plan: which recordings a scan reads, which of their lines, and
// in which order. Time bounds pick sealed recordings by their span, a query
// picks recordings and lines through the full-text tables (QueryPlan.cpp),
// and open recordings join the same list (OpenPlan.cpp).
#include <algorithm>
#include <limits>

#include "index/Index.h"
#include "pack/Numbering.h"
#include "pack/Store.h"
#include "passages/PassageAsk.h"
#include "screen_text/Reading.h"
#include "search/Search.h"

namespace ScreenTextTable {
namespace {

// Without a query, a bounded scan asks seg_lines for one more place than it
// takes one by one; reaching that limit means the numbering (already in
// memory) is the cheaper list, filtered afterwards.
constexpr std::int64_t placesAskedWithoutQuery = 513;

Job jobOf(const pack::Place& place) { return Job{place.segment, place, std::nullopt, place.start, place.end}; }

}  // namespace

void Reading::plan(std::optional<std::int64_t> only) {
  jobs.clear();
  next = 0;
  batch = 8;
  rows.clear();
  held.clear();
  ahead.clear();
  aheadAt = 0;
  batchEnd = 0;
  batchParallel = false;
  at = 0;
  completed = false;
  one = only.has_value();

  if (query) {
    if (auto refused = passages::refusal(*query)) {
      failure = std::move(*refused);
      return;
    }
  }
  Window window = timeWindow();
  owner->refresh();
  bool searched = false;
  if (owner->store()) {
    if (query) {
      searched = queryJobs(only, window);
      if (failure) return;
    } else {
      sealedJobs(only, window);
    }
  }
  keepInBounds();
  if (query && !searched) {
    checkExpression();
    if (failure) return;
  }
  openJobs(only);
  if (failure) return;
  sortJobs();
}

Reading::Window Reading::timeWindow() const {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  Window window;
  window.bounded =
      startAtMost != infinity || endAtLeast != -infinity || startAtLeast != -infinity || endAtMost != infinity;
  window.begin = std::min(startAtMost, endAtMost);
  window.end = std::max(endAtLeast, startAtLeast);
  return window;
}

void Reading::sealedJobs(std::optional<std::int64_t> only, const Window& window) {
  pack::Store& store = *owner->store();
  if (only) {
    if (auto place = store.lines(*only)) jobs.push_back(jobOf(*place));
    return;
  }
  if (window.bounded) {
    if (auto places = store.placesBelow(window.begin, window.end, placesAskedWithoutQuery)) {
      for (const auto& place : *places) jobs.push_back(jobOf(place));
      return;
    }
  }
  // Every place; the time filter that follows keeps those in range.
  if (auto search = owner->search()) {
    auto numbering = search->numbering();
    jobs.reserve(numbering->places.size());
    for (const auto& place : numbering->places) jobs.push_back(jobOf(place));
  }
}

void Reading::keepInBounds() {
  std::erase_if(jobs, [this](const Job& job) { return !spanInBounds(job.start, job.end); });
}

void Reading::sortJobs() {
  // These orders match how the batch engine releases rows: in ascending
  // order a row is safe once no unread job starts before it, in descending
  // order once no unread job ends after it.
  switch (order) {
    case Order::any:
      std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.segment < b.segment; });
      break;
    case Order::ascending:
      std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.start < b.start; });
      break;
    case Order::descending:
      std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.end > b.end; });
      break;
  }
}

}  // namespace ScreenTextTable
