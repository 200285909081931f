// Open recordings in the plan: one job per recording that the recorder has
// not sealed yet. They have no full-text index, so a query is answered in two
// stages: a cheap word filter, first on the recording's frame texts (is it
// worth placing its lines at all?) and then line by line, and only the lines
// that pass reach the full-text engine for the exact match.
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "base/ParallelLoop.h"
#include "base/Result.h"
#include "base/Sqlite.h"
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
// no frames or the statement won't prepare. Lines kept for the recording's
// current frames hold those frames' times: every statement asks for every
// open recording's span, and reading it looks up each of its frames.
std::optional<Span> openSpan(Index& index, std::int64_t segment) {
  if (auto view = index.openRecordings().currentView(segment); view && !view->times.empty()) {
    auto [first, last] = std::minmax_element(view->times.begin(), view->times.end());
    return Span{*first, *last};
  }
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

// Per candidate, whether its frame texts pass the filter, its lines placed
// on the way, on parallel threads (the word filter is pure). A recording is
// checked on its texts as read, before it is decoded, so one that doesn't
// pass is never decoded into boxes and numbered texts.
std::vector<bool> passingTexts(open_recordings::OpenRecordings& open, const std::vector<Candidate>& candidates,
                               const WordFilter& filter) {
  std::vector<std::int64_t> segments;
  for (const Candidate& candidate : candidates) segments.push_back(candidate.segment);
  std::function<bool(std::string_view)> check = [&](std::string_view text) { return filter.passes(text); };
  return open.prepare(segments, true, &check);
}

// A recording's lines: those whose texts the expression is known to match,
// and of the others, those that pass the filter, each ascending.
struct KeptLines {
  std::shared_ptr<const open_recordings::OpenView> view;
  std::vector<std::int64_t> known;
  std::vector<std::int64_t> lines;
  std::vector<std::int64_t> unknown;  // every line whose text had no verdict
};

// Per candidate, its lines by what is known of their texts and the filter,
// on parallel threads (nothing is kept meanwhile).
std::vector<KeptLines> keptLinesPerView(open_recordings::OpenRecordings& open, const std::vector<Candidate>& candidates,
                                        const std::string& query, const WordFilter& filter) {
  std::vector<KeptLines> kept(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) kept[i].view = open.open(candidates[i].segment);
  const open_recordings::TextVerdicts& verdicts = open.textVerdicts();
  parallelJobs(std::min(activeProcessors(), kept.size()), kept.size(), [&](std::size_t, std::size_t i) {
    KeptLines& item = kept[i];
    if (!item.view) return;
    const std::vector<std::string>& lines = item.view->lines;
    for (std::size_t line = 0; line < lines.size(); ++line) {
      auto index = static_cast<std::int64_t>(line);
      if (auto verdict = verdicts.find(query, lines[line])) {
        if (*verdict) item.known.push_back(index);
        continue;
      }
      item.unknown.push_back(index);
      if (filter.passes(lines[line])) item.lines.push_back(index);
    }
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

// Notes what the expression made of each text that had no verdict: `found`
// of them matched, ascending.
void keepVerdicts(open_recordings::TextVerdicts& verdicts, const std::string& query, const KeptLines& kept,
                  const std::vector<std::int64_t>& found) {
  auto matched = found.begin();
  for (std::int64_t line : kept.unknown) {
    while (matched != found.end() && *matched < line) ++matched;
    verdicts.keep(query, kept.view->lines[static_cast<std::size_t>(line)], matched != found.end() && *matched == line);
  }
}

// Per candidate, the lines of its view the expression matches, ascending.
using MatchedLines = std::vector<std::vector<std::int64_t>>;

// The candidates' matched lines found afresh: filtered, then matched, but
// for texts whose verdict is known; each view remembers its own. A view
// whose texts don't pass matches no line, and remembers that too. The
// engine's message when it can't say.
Result<MatchedLines> matchedAfresh(Index& index, const std::string& query, const std::vector<Candidate>& candidates) {
  open_recordings::OpenRecordings& open = index.openRecordings();
  const WordFilter filter(query);
  std::vector<bool> passes = passingTexts(open, candidates, filter);
  std::vector<Candidate> passing;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (passes[i]) passing.push_back(candidates[i]);
  auto kept = keptLinesPerView(open, passing, query, filter);
  MatchedLines matched(candidates.size());
  for (std::size_t i = 0, p = 0; i < candidates.size(); ++i) {
    if (!passes[i]) {
      auto view = sql::trouble() ? nullptr : open.currentView(candidates[i].segment);
      if (view) view->matched.keep(query, {});
      continue;
    }
    const KeptLines& lines = kept[p++];
    if (!lines.view) continue;
    std::vector<std::int64_t> found;
    if (!lines.lines.empty()) {
      auto engine = matchedLines(index.lineMatcher(), query, lines);
      if (!engine) return Result<MatchedLines>::failure(engine.error());
      found = std::move(engine.value());
    }
    std::merge(lines.known.begin(), lines.known.end(), found.begin(), found.end(), std::back_inserter(matched[i]));
    // A statement during which a read was cut short is refused: what it
    // found is not remembered.
    if (sql::trouble()) continue;
    keepVerdicts(open.textVerdicts(), query, lines, found);
    lines.view->matched.keep(query, matched[i]);
  }
  return matched;
}

// The candidates' matched lines, taken from what their views remember where
// they are current, and found afresh for the others.
Result<MatchedLines> matchedPerCandidate(Index& index, const std::string& query,
                                         const std::vector<Candidate>& candidates) {
  MatchedLines matched(candidates.size());
  std::vector<Candidate> unknown;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto view = index.openRecordings().currentView(candidates[i].segment);
    auto known = view ? view->matched.find(query) : std::nullopt;
    if (known) {
      matched[i] = std::move(*known);
    } else {
      unknown.push_back(candidates[i]);
      at.push_back(i);
    }
  }
  if (unknown.empty()) return matched;
  auto found = matchedAfresh(index, query, unknown);
  if (!found) return found;
  for (std::size_t j = 0; j < unknown.size(); ++j) matched[at[j]] = std::move(found.value()[j]);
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
  auto matched = matchedPerCandidate(*owner, *query, inBounds);
  if (!matched) {
    failure = matched.error();
    return;
  }
  for (std::size_t i = 0; i < inBounds.size(); ++i) {
    if (matched.value()[i].empty()) continue;
    jobs.push_back(Job{inBounds[i].segment, std::nullopt, std::move(matched.value()[i]), inBounds[i].span.first,
                       inBounds[i].span.last});
  }
}

}  // namespace ScreenTextTable
