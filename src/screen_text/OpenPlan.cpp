// Open recordings in the plan: one job per recording that the recorder has
// not sealed yet. They have no full-text index, so a query is answered in two
// stages: a cheap word filter, first on the recording's frame texts (is it
// worth placing its lines at all?) and then line by line, and only the lines
// that pass reach the full-text engine for the exact match.
#include <algorithm>
#include <functional>
#include <string>

#include "base/ParallelLoop.h"
#include "index/Index.h"
#include "open/OpenFrames.h"
#include "open/OpenView.h"
#include "passages/WordStarts.h"
#include "screen_text/Candidates.h"
#include "screen_text/Reading.h"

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
    return candidates_.need && Candidates::allows(*candidates_.need, PackStore::wordStarts(text, words_));
  }

 private:
  Candidates candidates_;
  std::vector<std::string> words_;
};

// Indexes of the view's lines that pass the filter, ascending.
std::vector<std::int64_t> passingLines(const PackStore::OpenView& view, const WordFilter& filter) {
  std::vector<std::int64_t> kept;
  for (std::size_t i = 0; i < view.lines.size(); ++i)
    if (filter.passes(view.lines[i])) kept.push_back(static_cast<std::int64_t>(i));
  return kept;
}

}  // namespace

void Reading::openJobs(std::optional<std::int64_t> only) {
  auto segments = owner->openRecordings().list();
  if (only) std::erase_if(segments, [&](std::int64_t segment) { return segment != *only; });
  if (segments.empty()) return;
  std::optional<WordFilter> filter;
  if (query) filter.emplace(*query);

  struct Candidate {
    std::int64_t segment;
    Span span;
  };
  std::vector<Candidate> inBounds;
  for (std::int64_t segment : segments) {
    if (!owner->openRecordings().attached()) continue;
    auto span = openSpan(*owner, segment);
    if (!span || !spanInBounds(span->first, span->last)) continue;
    if (!filter) {
      jobs.push_back(Job{segment, std::nullopt, std::nullopt, span->first, span->last});
      continue;
    }
    inBounds.push_back({segment, *span});
  }
  if (!filter || inBounds.empty()) return;

  auto segmentsOf = [](const std::vector<Candidate>& candidates) {
    std::vector<std::int64_t> ids;
    for (const Candidate& candidate : candidates) ids.push_back(candidate.segment);
    return ids;
  };
  // The frame check and, for the recordings that pass it, the decoding and
  // placing of their lines, on parallel threads (the word filter is pure). A
  // recording is checked on its texts as read, before it is decoded, so one
  // that doesn't pass is never decoded into boxes and numbered texts.
  std::function<bool(std::string_view)> check = [&](std::string_view text) { return filter->passes(text); };
  std::vector<bool> passes = owner->openRecordings().prepare(segmentsOf(inBounds), true, &check);
  std::vector<Candidate> passing;
  for (std::size_t i = 0; i < inBounds.size(); ++i)
    if (passes[i]) passing.push_back(inBounds[i]);

  std::vector<std::shared_ptr<const PackStore::OpenView>> views;
  for (const Candidate& candidate : passing) views.push_back(owner->openRecordings().open(candidate.segment));
  std::vector<std::vector<std::int64_t>> keptLines(passing.size());
  parallelJobs(std::min(activeProcessors(), passing.size()), passing.size(), [&](std::size_t, std::size_t i) {
    if (views[i]) keptLines[i] = passingLines(*views[i], *filter);
  });

  for (std::size_t i = 0; i < passing.size(); ++i) {
    const Candidate& candidate = passing[i];
    const auto& view = views[i];
    const std::vector<std::int64_t>& kept = keptLines[i];
    if (kept.empty()) continue;

    std::vector<std::string> texts;
    texts.reserve(kept.size());
    for (std::int64_t line : kept) texts.push_back(view->lines[static_cast<std::size_t>(line)]);
    auto flags = owner->lineMatcher().linesMatching(*query, texts);
    if (!flags) {
      failure = flags.error();
      return;
    }
    std::vector<std::int64_t> matched;
    const std::vector<bool>& matches = flags.value();
    for (std::size_t i = 0; i < kept.size() && i < matches.size(); ++i)
      if (matches[i]) matched.push_back(kept[i]);
    if (!matched.empty()) {
      jobs.push_back(
          Job{candidate.segment, std::nullopt, std::move(matched), candidate.span.first, candidate.span.last});
    }
  }
}

}  // namespace ScreenTextTable
