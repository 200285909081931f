// The plan of a scan with a full-text query: instead of listing every sealed
// recording, ask the full-text tables which sealed lines match and make one
// job per recording that holds some, listing just those lines.
//
// An expression that no search ran on (no store, no parts, nothing in the
// time range, the named recording missing) is still checked, so a malformed
// one always fails the statement with the engine's own message.
#include <string>

#include "base/Failure.h"
#include "index/Index.h"
#include "pack/Numbering.h"
#include "pack/Store.h"
#include "screen_text/Reading.h"
#include "search/Search.h"

namespace ScreenTextTable {
namespace {

// A time-bounded query over at most this many recordings (one fewer than
// asked) is searched recording by recording, each within its own part and
// line range; more go through the search across all parts.
constexpr std::int64_t placesAskedWithQuery = 33;

// Up to this many matching lines are placed with one seg_lines lookup per
// run of lines; more are placed with the numbering held in memory.
constexpr std::size_t mostPlacedByLookup = 2048;

// Places come from the store, which checks that first + lines fits (see
// Place::possible), so the sums below can't overflow.
pack::LineRange rangeOf(const pack::Place& place) { return {place.first, place.first + place.lines - 1}; }

// found[begin, end) less the place's first line: recording-local lines.
Job jobOf(const pack::Place& place, const std::vector<std::int64_t>& found, std::size_t begin, std::size_t end) {
  std::vector<std::int64_t> lines;
  lines.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) lines.push_back(found[i] - place.first);
  return Job{place.segment, place, std::move(lines), place.start, place.end};
}

}  // namespace

bool Reading::queryJobs(std::optional<std::int64_t> only, const Window& window) {
  pack::Store& store = *owner->store();
  std::optional<pack::LineRange> range;
  if (only) {
    auto place = store.lines(*only);
    if (!place || place->lines < 1) return false;
    range = rangeOf(*place);
  }
  if (owner->parts().empty()) return false;

  // A prefix search ("*") is cheaper across the parts' indexes than per
  // recording, so it always takes the general path.
  if (!only && window.bounded && query->find('*') == std::string::npos) {
    if (auto places = store.placesBelow(window.begin, window.end, placesAskedWithQuery)) {
      if (places->empty()) return false;
      return searchFew(*places);
    }
  }

  std::shared_ptr<const std::vector<std::int64_t>> found;
  try {
    found = owner->lines(*query, range);
  } catch (const Failure& searchFailure) {
    failure = searchFailure.description();
    return true;
  }
  placeFound(*found);
  return true;
}

bool Reading::searchFew(const std::vector<pack::Place>& places) {
  pack::Store& store = *owner->store();
  try {
    for (const auto& place : places) {
      if (place.lines < 1) continue;
      auto lines = search::Search::lines(place.part, *query, rangeOf(place), store);
      if (!lines.empty()) jobs.push_back(jobOf(place, lines, 0, lines.size()));
    }
  } catch (const Failure& searchFailure) {
    failure = searchFailure.description();
  }
  return true;
}

void Reading::placeFound(const std::vector<std::int64_t>& found) {
  if (found.size() > mostPlacedByLookup) {
    if (auto search = owner->search()) {
      auto numbering = search->numbering();
      for (const auto& group : numbering->recordings(found))
        jobs.push_back(jobOf(numbering->places[group.recording], found, group.begin, group.end));
      return;
    }
  }
  pack::Store& store = *owner->store();
  std::size_t p = 0;
  while (p < found.size()) {
    auto place = store.placeAtOrBefore(found[p]);
    // Past the recording's last line: a line in a gap, which no place holds.
    if (!place || found[p] >= place->first + place->lines) {
      ++p;
      continue;
    }
    std::size_t end = p + 1;
    while (end < found.size() && found[end] < place->first + place->lines) ++end;
    jobs.push_back(jobOf(*place, found, p, end));
    p = end;
  }
}

void Reading::checkExpression() {
  if (auto message = owner->lineMatcher().expressionError(*query)) failure = std::move(*message);
}

}  // namespace ScreenTextTable
