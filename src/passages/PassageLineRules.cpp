// The line rules of PassageQuery: from the term instances that the engine
// reports for one matching passage to the passage's matching lines.
//
// A passage's line k holds the token positions [ends[k-1], ends[k]) (from 0
// for line 0). A row's instances are read once and put in ascending
// position, so within a row the line lookup only moves forward: one pass
// over the instances and the lines. A phrase of several tokens may start on one line and end on a
// later one; no single line holds such an instance, so the rules treat the
// lines it spans as one group.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "passages/PassageQuery.h"

namespace passages {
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

// Puts instances read phrase by phrase in order of position, then phrase.
// Positions are token numbers within one passage, so their spread is about
// the number of instances, and a stable counting pass (which keeps the
// phrase order that equal positions arrive in) costs one step per instance.
// Few instances, or positions spread far wider (only a damaged index has
// them), take the comparison sort.
void orderByPosition(PassageQuery::State& s) {
  auto& instances = s.instances;
  constexpr std::size_t fewInstances = 32;
  if (instances.size() <= fewInstances) {
    std::sort(instances.begin(), instances.end());
    return;
  }
  auto [least, most] = std::minmax_element(instances.begin(), instances.end(),
                                           [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::int64_t low = least->offset;
  auto spread = static_cast<std::uint64_t>(std::int64_t{most->offset} - low) + 1;
  if (spread > 4 * static_cast<std::uint64_t>(instances.size())) {
    std::sort(instances.begin(), instances.end());
    return;
  }
  s.positions.assign(spread + 1, 0);
  for (const auto& instance : instances) ++s.positions[static_cast<std::size_t>(instance.offset - low) + 1];
  for (std::size_t k = 1; k < s.positions.size(); ++k) s.positions[k] += s.positions[k - 1];
  s.sorting.resize(instances.size());
  for (const auto& instance : instances)
    s.sorting[s.positions[static_cast<std::size_t>(instance.offset - low)]++] = instance;
  instances.swap(s.sorting);
}

// Reads the row's instances once, phrase by phrase, into s.instances, in the
// order of the engine's own instance list (xInst): by position, then phrase.
// That list is not used because the engine builds it by a merge that scans
// every phrase for each instance it emits, so its cost grows with phrases
// times instances: an expression repeating a common word n times cost n^2
// per passage. Each phrase's own positions come in order, so this costs one
// step per instance. Like the engine's list, a row whose instances can't all
// be read, or that names a column the one-column passage table doesn't have,
// gives no instances at all.
void readInstances(const Fts5ExtensionApi* api, Fts5Context* context, PassageQuery::State& s) {
  s.instances.clear();
  for (std::size_t phrase = 0; phrase < s.sizes.size(); ++phrase) {
    Fts5PhraseIter iter;
    int column = -1, offset = -1;
    if (api->xPhraseFirst(context, static_cast<int>(phrase), &iter, &column, &offset) != SQLITE_OK) {
      s.instances.clear();
      return;
    }
    for (; column >= 0; api->xPhraseNext(context, &iter, &column, &offset)) {
      if (column != 0) {
        s.instances.clear();
        return;
      }
      s.instances.push_back({offset, static_cast<std::int32_t>(phrase)});
    }
  }
  orderByPosition(s);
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
  if (s.mode == Mode::single || s.mode == Mode::lineStart) {
    phraseLines(api, context, rowid, lines);
    return;
  }
  readInstances(api, context, s);
  switch (s.mode) {
    case Mode::any: anyLines(rowid, lines); break;
    case Mode::all:
    case Mode::except: allLines(rowid, lines); break;
    case Mode::judge: candidateLines(rowid, lines); break;
    case Mode::single:
    case Mode::lineStart: break;  // read by phrase above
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

void PassageQuery::anyLines(std::int64_t rowid, std::size_t lines) {
  LineFinder finder({state_->ends.data(), lines});
  for (const Instance& instance : state_->instances) {
    std::size_t i = finder.holding(instance.offset);
    record(rowid + lineNumber(i), rowid + lineNumber(finder.through(i, instance.offset, tokens(instance.phrase))));
  }
}

// Each line gets the set of phrases with an instance inside it. An instance
// that crosses into a later line belongs to no single line; when it is one of
// the phrases that decide, the lines it spans are tried as one group.
void PassageQuery::allLines(std::int64_t rowid, std::size_t lines) {
  State& s = *state_;
  auto phrases = static_cast<std::int64_t>(s.sizes.size());
  Masks masks = s.mode == Mode::all ? Masks::all(phrases) : Masks::except(s.wanted);
  s.has.assign(lines, 0);
  LineFinder finder({s.ends.data(), lines});
  bool crossing = false;
  for (const Instance& instance : s.instances) {
    std::size_t i = finder.holding(instance.offset);
    if (finder.through(i, instance.offset, tokens(instance.phrase)) > i) {
      crossing = crossing || instance.phrase < masks.relevant;
    } else {
      s.has[i] |= bit(instance.phrase);
    }
  }
  for (std::size_t i = 0; i < lines; ++i) {
    if (masks.allow(s.has[i])) record(rowid + lineNumber(i));
  }
  if (crossing) crossingGroups(rowid, lines, masks);
}

// Every instance of a deciding phrase that crosses lines makes a group of the
// lines it spans; every instance inside the group's tokens counts for it.
// Instances are ordered by position, so those that start inside a group are
// one stretch of them, found by bisection; a group met again (the same
// phrase repeated in the expression) has its answer already.
void PassageQuery::crossingGroups(std::int64_t rowid, std::size_t lines, const Masks& masks) {
  State& s = *state_;
  LineFinder finder({s.ends.data(), lines});
  std::int64_t deciding = std::min<std::int64_t>(masks.relevant, static_cast<std::int64_t>(s.sizes.size()));
  std::optional<std::pair<std::size_t, std::size_t>> previous;
  for (const Instance& crossing : s.instances) {
    if (crossing.phrase < 0 || crossing.phrase >= deciding) continue;
    std::size_t a = finder.holding(crossing.offset);
    std::size_t b = finder.through(a, crossing.offset, tokens(crossing.phrase));
    if (b <= a || previous == std::pair{a, b}) continue;
    previous = std::pair{a, b};
    std::int64_t start = finder.startOf(a), end = finder.endOf(b);
    auto inside = std::lower_bound(s.instances.begin(), s.instances.end(), start,
                                   [](const Instance& instance, std::int64_t at) { return instance.offset < at; });
    std::uint64_t set = 0;
    for (; inside != s.instances.end() && inside->offset < end; ++inside) {
      if (inside->offset + tokens(inside->phrase) <= end) set |= bit(inside->phrase);
    }
    if (masks.allow(set)) record(rowid + lineNumber(a), rowid + lineNumber(b));
  }
}

// Lines are collected for judging: each line holding an instance alone, and
// each group of lines an instance spans. A NEAR group with many instances
// ties lines together in ways instances don't show, so then every line of
// the passage is a candidate.
void PassageQuery::candidateLines(std::int64_t rowid, std::size_t lines) {
  State& s = *state_;
  constexpr std::size_t manyNearInstances = 24;
  if (s.near && s.instances.size() >= manyNearInstances) {
    for (std::size_t i = 0; i < lines; ++i) s.alone.push_back(rowid + lineNumber(i));
    return;
  }
  LineFinder finder({s.ends.data(), lines});
  std::size_t overBefore = s.over.size();
  std::optional<std::size_t> lastAlone;
  for (const Instance& instance : s.instances) {
    std::size_t i = finder.holding(instance.offset);
    std::size_t j = finder.through(i, instance.offset, tokens(instance.phrase));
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
  }
}

}  // namespace passages
