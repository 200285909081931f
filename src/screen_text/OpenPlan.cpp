// Open recordings in the plan: one job per recording that the recorder has
// not sealed yet. They have no full-text index, so a query is answered in two
// stages: a cheap word filter, first on the recording's frame texts (is it
// worth placing its lines at all?) and then line by line, and only the lines
// that pass reach the full-text engine for the exact match.
#include <algorithm>
#include <functional>
#include <string>

#include "base/ParallelLoop.h"
#include "base/Result.h"
#include "index/Index.h"
#include "open/OpenFrames.h"
#include "open/OpenRecordings.h"
#include "open/OpenView.h"
#include "passages/WordStarts.h"
#include "screen_text/Candidates.h"
#include "screen_text/Reading.h"
#include "search/OpenLineMatcher.h"

namespace ScreenTextTable {
namespace {

const std::string openSpanSql = "SELECT min(time), max(time), count(*) FROM recent.frames WHERE segment_id = ?1";

struct Span {
  double first = 0;
  double last = 0;
};

// The times of an open recording's first and last frame; nothing when it has
// no frames or the statement won't prepare.
std::optional<Span> openSpan(Index& index, std::int64_t segment) {
  auto row = index.prepared(openSpanSql);
  if (!row) return std::nullopt;
  row->bind(1, segment);
  if (!row->next() || row->int64(2) < 1) return std::nullopt;
  return Span{row->real(0), row->real(1)};
}

// The word filter of a query. Without a requirement no text passes, so an
// expression without a single word matches no open recording.
class WordFilter {
 public:
  explicit WordFilter(const std::string& query) : candidates_(candidates(query)) {
    words_.reserve(candidates_.words.size());
    for (const auto& word : candidates_.words) words_.push_back(word.text);
  }

  bool passes(std::string_view text) const {
    return candidates_.need && Candidates::allows(*candidates_.need, passages::wordStarts(text, words_));
  }

 private:
  Candidates candidates_;
  std::vector<std::string> words_;
};

// Indexes of the view's lines that pass the filter, ascending.
std::vector<std::int64_t> passingLines(const open_recordings::OpenView& view, const WordFilter& filter) {
  std::vector<std::int64_t> kept;
  for (std::size_t i = 0; i < view.lines.size(); ++i)
    if (filter.passes(view.lines[i])) kept.push_back(static_cast<std::int64_t>(i));
  return kept;
}

// An open recording whose span can hold a row within the bounds.
struct Candidate {
  std::int64_t segment;
  Span span;
};

// The open recordings (only the one named, if any) with frames whose span
// the bounds let through.
std::vector<Candidate> recordingsInBounds(Index& index, std::optional<std::int64_t> only,
                                          const std::function<bool(const Span&)>& inBounds) {
  auto segments = index.openRecordings().list();
  if (only) std::erase_if(segments, [&](std::int64_t segment) { return segment != *only; });
  std::vector<Candidate> kept;
  for (std::int64_t segment : segments) {
    auto span = openSpan(index, segment);
    if (span && inBounds(*span)) kept.push_back({segment, *span});
  }
  return kept;
}

// The candidates whose frame texts pass the filter, their lines placed on
// the way, on parallel threads (the word filter is pure). A recording is
// checked on its texts as read, before it is decoded, so one that doesn't
// pass is never decoded into boxes and numbered texts.
std::vector<Candidate> passingTexts(open_recordings::OpenRecordings& open, const std::vector<Candidate>& candidates,
                                    const WordFilter& filter) {
  std::vector<std::int64_t> segments;
  for (const Candidate& candidate : candidates) segments.push_back(candidate.segment);
  std::function<bool(std::string_view)> check = [&](std::string_view text) { return filter.passes(text); };
  std::vector<bool> passes = open.prepare(segments, true, &check);
  std::vector<Candidate> passing;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (passes[i]) passing.push_back(candidates[i]);
  return passing;
}

// A recording's lines and the indexes of those that pass the filter.
struct KeptLines {
  std::shared_ptr<const open_recordings::OpenView> view;
  std::vector<std::int64_t> lines;
};

// Per candidate, the lines that pass the filter, on parallel threads.
std::vector<KeptLines> keptLinesPerView(open_recordings::OpenRecordings& open, const std::vector<Candidate>& candidates,
                                        const WordFilter& filter) {
  std::vector<KeptLines> kept(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) kept[i].view = open.open(candidates[i].segment);
  parallelJobs(std::min(activeProcessors(), kept.size()), kept.size(), [&](std::size_t, std::size_t i) {
    if (kept[i].view) kept[i].lines = passingLines(*kept[i].view, filter);
  });
  return kept;
}

// The kept lines the full-text engine matches, ascending; the engine's
// message when it can't say.
Result<std::vector<std::int64_t>> matchedLines(search::OpenLineMatcher& matcher, const std::string& query,
                                               const KeptLines& kept) {
  std::vector<std::string> texts;
  texts.reserve(kept.lines.size());
  for (std::int64_t line : kept.lines) texts.push_back(kept.view->lines[static_cast<std::size_t>(line)]);
  auto flags = matcher.linesMatching(query, texts);
  if (!flags) return Result<std::vector<std::int64_t>>::failure(flags.error());
  std::vector<std::int64_t> matched;
  const std::vector<bool>& matches = flags.value();
  for (std::size_t i = 0; i < kept.lines.size() && i < matches.size(); ++i)
    if (matches[i]) matched.push_back(kept.lines[i]);
  return matched;
}

}  // namespace

void Reading::openJobs(std::optional<std::int64_t> only) {
  auto inBounds =
      recordingsInBounds(*owner, only, [this](const Span& span) { return spanInBounds(span.first, span.last); });
  if (!query) {
    for (const Candidate& c : inBounds)
      jobs.push_back(Job{c.segment, std::nullopt, std::nullopt, c.span.first, c.span.last});
    return;
  }
  if (inBounds.empty()) return;
  const WordFilter filter(*query);
  auto passing = passingTexts(owner->openRecordings(), inBounds, filter);
  auto kept = keptLinesPerView(owner->openRecordings(), passing, filter);
  for (std::size_t i = 0; i < passing.size(); ++i) {
    if (kept[i].lines.empty()) continue;
    auto matched = matchedLines(owner->lineMatcher(), *query, kept[i]);
    if (!matched) {
      failure = matched.error();
      return;
    }
    if (matched.value().empty()) continue;
    jobs.push_back(
        Job{passing[i].segment, std::nullopt, std::move(matched.value()), passing[i].span.first, passing[i].span.last});
  }
}

}  // namespace ScreenTextTable
