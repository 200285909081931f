// The line rules of PassageQuery: from the term instances that the engine
// reports for one matching passage to the passage's matching lines.
//
// A passage's line k holds the token positions [ends[k-1], ends[k]) (from 0
// for line 0). The engine reports instances in ascending position, so within
// a row the line lookup only moves forward: one pass over the instances and
// the lines. A phrase of several tokens may start on one line and end on a
// later one; no single line holds such an instance, so the rules treat the
// lines it spans as one group.
#include <algorithm>
#include <span>

#include "passages/PassageQuery.h"

namespace PackStore {
namespace {

// The line holding a token position; the last line for positions past the
// declared word counts.
class LineFinder {
 public:
  explicit LineFinder(std::span<const std::int32_t> ends) : ends_(ends) {}

  // Searching forward from the previous answer. A position before the
  // current line (not reported by the engine for a one-column table, but
  // cheap to allow) starts over.
  std::size_t holding(std::int64_t position) {
    if (position < startOf(line_)) line_ = 0;
    line_ = from(line_, position);
    return line_;
  }
  // The same from line `i` on, without moving the search.
  std::size_t from(std::size_t i, std::int64_t position) const {
    while (i + 1 < ends_.size() && position >= ends_[i]) ++i;
    return i;
  }
  // The line of the last token of an instance of `length` tokens whose first
  // token lies in line `i`.
  std::size_t through(std::size_t i, std::int64_t position, std::int64_t length) const {
    return length >= 2 ? from(i, position + length - 1) : i;
  }
  std::int64_t startOf(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::int64_t endOf(std::size_t i) const { return ends_[i]; }

 private:
  std::span<const std::int32_t> ends_;
  std::size_t line_ = 0;
};

std::uint64_t bit(std::int64_t phrase) { return std::uint64_t{1} << (static_cast<std::uint64_t>(phrase) % 64); }

// Every bit for phrases 0 ... count - 1 (every bit for 64 or more).
std::uint64_t firstBits(std::int64_t count) {
  if (count <= 0) return 0;
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Instances the engine can report for this row; 0 when it can't say.
int instanceCount(const Fts5ExtensionApi* api, Fts5Context* context) {
  int count = 0;
  if (api->xInstCount(context, &count) != SQLITE_OK || count < 0) return 0;
  return count;
}

// Calls visit(phrase, token position) for each instance of the row, in the
// engine's order (ascending position), skipping any the engine can't give.
template <typename Visit>
void eachInstance(const Fts5ExtensionApi* api, Fts5Context* context, Visit visit) {
  int count = instanceCount(api, context);
  for (int k = 0; k < count; ++k) {
    int phrase = 0, column = 0, offset = 0;
    if (api->xInst(context, k, &phrase, &column, &offset) == SQLITE_OK) visit(phrase, offset);
  }
}

std::int64_t lineNumber(std::size_t i) { return static_cast<std::int64_t>(i); }

}  // namespace

PassageQuery::Masks PassageQuery::Masks::all(std::int64_t phrases) { return {firstBits(phrases), 0, phrases}; }

// The phrases of an except query are the wanted ones, the first repeated, then
// the excluded one. At most 63 wanted phrases keep the excluded bit apart.
PassageQuery::Masks PassageQuery::Masks::except(std::size_t wanted) {
  auto count = static_cast<std::int64_t>(std::min<std::size_t>(wanted, 63));
  return {firstBits(count), count + 1 < 64 ? bit(count + 1) : 0, count};
}

void PassageQuery::row(const Fts5ExtensionApi* api, Fts5Context* context) {
  State& s = *state_;
  std::int64_t rowid = api->xRowid(context);
  std::size_t lines = find(rowid);
  if (lines < 1) return;
  if (!s.sized) size(api, context);
  switch (s.mode) {
    case Mode::single:
    case Mode::lineStart: phraseLines(api, context, rowid, lines); break;
    case Mode::any: anyLines(api, context, rowid, lines); break;
    case Mode::all:
    case Mode::except: allLines(api, context, rowid, lines); break;
    case Mode::judge: candidateLines(api, context, rowid, lines); break;
  }
}

// Phrase sizes are the same for every row, so they are asked once. With one
// phrase, "any phrase" is the single-phrase rule, which needs no instance list.
void PassageQuery::size(const Fts5ExtensionApi* api, Fts5Context* context) {
  State& s = *state_;
  int phrases = std::max(0, api->xPhraseCount(context));
  for (int i = 0; i < phrases; ++i) s.sizes.push_back(api->xPhraseSize ? api->xPhraseSize(context, i) : 1);
  s.sized = true;
  if (s.mode == Mode::any && phrases == 1) s.mode = Mode::single;
}

std::int64_t PassageQuery::tokens(std::int64_t phrase) const {
  const auto& sizes = state_->sizes;
  return phrase >= 0 && static_cast<std::size_t>(phrase) < sizes.size() ? sizes[static_cast<std::size_t>(phrase)] : 1;
}

void PassageQuery::phraseLines(const Fts5ExtensionApi* api, Fts5Context* context, std::int64_t rowid,
                               std::size_t lines) {
  State& s = *state_;
  if (s.sizes.empty()) return;
  LineFinder finder({s.ends.data(), lines});
  std::int64_t length = tokens(0);
  Fts5PhraseIter iter;
  int column = -1, offset = -1;
  if (api->xPhraseFirst(context, 0, &iter, &column, &offset) != SQLITE_OK) return;
  for (; column >= 0; api->xPhraseNext(context, &iter, &column, &offset)) {
    std::size_t i = finder.holding(offset);
    if (s.mode == Mode::lineStart && offset != finder.startOf(i)) continue;
    record(rowid + lineNumber(i), rowid + lineNumber(finder.through(i, offset, length)));
  }
}

void PassageQuery::anyLines(const Fts5ExtensionApi* api, Fts5Context* context, std::int64_t rowid,
                            std::size_t lines) {
  LineFinder finder({state_->ends.data(), lines});
  eachInstance(api, context, [&](int phrase, int offset) {
    std::size_t i = finder.holding(offset);
    record(rowid + lineNumber(i), rowid + lineNumber(finder.through(i, offset, tokens(phrase))));
  });
}

// Each line gets the set of phrases with an instance inside it. An instance
// that crosses into a later line belongs to no single line; when it is one of
// the phrases that decide, the lines it spans are tried as one group.
void PassageQuery::allLines(const Fts5ExtensionApi* api, Fts5Context* context, std::int64_t rowid,
                            std::size_t lines) {
  State& s = *state_;
  auto phrases = static_cast<std::int64_t>(s.sizes.size());
  Masks masks = s.mode == Mode::all ? Masks::all(phrases) : Masks::except(s.wanted);
  s.has.assign(lines, 0);
  s.places.clear();
  LineFinder finder({s.ends.data(), lines});
  bool crossing = false;
  eachInstance(api, context, [&](int phrase, int offset) {
    s.places.push_back(phrase);
    s.places.push_back(offset);
    std::size_t i = finder.holding(offset);
    if (finder.through(i, offset, tokens(phrase)) > i) {
      crossing = crossing || phrase < masks.relevant;
    } else {
      s.has[i] |= bit(phrase);
    }
  });
  for (std::size_t i = 0; i < lines; ++i) {
    if (masks.allow(s.has[i])) record(rowid + lineNumber(i));
  }
  if (crossing) crossingGroups(rowid, lines, masks);
}

// Every instance of a deciding phrase that crosses lines makes a group of the
// lines it spans; every instance inside the group's tokens counts for it.
void PassageQuery::crossingGroups(std::int64_t rowid, std::size_t lines, const Masks& masks) {
  State& s = *state_;
  LineFinder finder({s.ends.data(), lines});
  std::int64_t deciding = std::min<std::int64_t>(masks.relevant, static_cast<std::int64_t>(s.sizes.size()));
  for (std::size_t k = 0; k + 1 < s.places.size(); k += 2) {
    std::int64_t phrase = s.places[k], offset = s.places[k + 1];
    if (phrase < 0 || phrase >= deciding) continue;
    std::size_t a = finder.from(0, offset);
    std::size_t b = finder.through(a, offset, tokens(phrase));
    if (b <= a) continue;
    std::int64_t start = finder.startOf(a), end = finder.endOf(b);
    std::uint64_t set = 0;
    for (std::size_t m = 0; m + 1 < s.places.size(); m += 2) {
      std::int64_t q = s.places[m + 1];
      if (q >= start && q + tokens(s.places[m]) <= end) set |= bit(s.places[m]);
    }
    if (masks.allow(set)) record(rowid + lineNumber(a), rowid + lineNumber(b));
  }
}

// Lines are collected for judging: each line holding an instance alone, and
// each group of lines an instance spans. A NEAR group with many instances
// ties lines together in ways instances don't show, so then every line of
// the passage is a candidate.
void PassageQuery::candidateLines(const Fts5ExtensionApi* api, Fts5Context* context, std::int64_t rowid,
                                  std::size_t lines) {
  State& s = *state_;
  constexpr int manyNearInstances = 24;
  if (s.near && instanceCount(api, context) >= manyNearInstances) {
    for (std::size_t i = 0; i < lines; ++i) s.alone.push_back(rowid + lineNumber(i));
    return;
  }
  LineFinder finder({s.ends.data(), lines});
  std::size_t overBefore = s.over.size();
  std::optional<std::size_t> lastAlone;
  eachInstance(api, context, [&](int phrase, int offset) {
    std::size_t i = finder.holding(offset);
    std::size_t j = finder.through(i, offset, tokens(phrase));
    std::int64_t first = rowid + lineNumber(i);
    if (j > i) {
      auto span = lineNumber(j - i + 1);
      bool repeat = s.over.size() > overBefore && s.over[s.over.size() - 2] == first && s.over.back() == span;
      if (!repeat) {
        s.over.push_back(first);
        s.over.push_back(span);
      }
    } else if (lastAlone != i) {
      s.alone.push_back(first);
      lastAlone = i;
    }
  });
}

}  // namespace PackStore
