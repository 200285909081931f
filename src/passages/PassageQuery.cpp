/*
 * Turns passage row ids into places in the seg_passages recordings and gathers the matching lines.
 * For a row, `find` keeps the current recording or has `locate` move the statement, and the cursor
 * then fills `ends` for the line rules. Those rules call `record` or, in Mode::judge, leave
 * candidates in `alone` and `over`, which `finish` has the store judge in one batch. The cursor
 * borrows bytes from the statement's row, so it is dropped before the statement moves.
 */
#include "passages/PassageQuery.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <variant>

#include "base/Failure.h"
#include "pack/Store.h"

using pack::Store;

namespace passages {
namespace {

const std::string segPassages = "SELECT last, passages FROM seg_passages WHERE last >= ?1 ORDER BY last";

// How far ahead of the current recording stepping the statement forward still
// beats asking it again for the line.
constexpr std::uint64_t stepAhead = 32768;

// Every overload names one shape and there is no catch-all, so a shape added without a mode fails
// to compile in std::visit.
PassageQuery::Mode modeOf(const PassageAsk& ask) {
  struct Of {
    PassageQuery::Mode operator()(const PassageAsk::Any&) const { return PassageQuery::Mode::any; }
    PassageQuery::Mode operator()(const PassageAsk::First&) const { return PassageQuery::Mode::lineStart; }
    PassageQuery::Mode operator()(const PassageAsk::All&) const { return PassageQuery::Mode::all; }
    PassageQuery::Mode operator()(const PassageAsk::Except&) const { return PassageQuery::Mode::except; }
    PassageQuery::Mode operator()(const PassageAsk::Other&) const { return PassageQuery::Mode::judge; }
  };
  return std::visit(Of{}, ask.shape);
}

}  // namespace

// expression_ is declared before ask_, so it already holds the moved string when ask_ is worked
// out from it; that field order must stay.
PassageQuery::PassageQuery(Store& store, std::string expression)
    : store_(store),
      expression_(std::move(expression)),
      ask_(passages::ask(expression_)),
      state_(std::make_unique<State>()) {
  State& s = *state_;
  s.mode = modeOf(ask_);
  if (auto* except = std::get_if<PassageAsk::Except>(&ask_.shape)) s.wanted = except->wanted;
  if (auto* other = std::get_if<PassageAsk::Other>(&ask_.shape)) s.near = other->near;
  s.sizes.reserve(8);
  s.ends.reserve(64);
  s.has.reserve(64);
  s.instances.reserve(64);
  s.found.reserve(1024);
  s.alone.reserve(16);
  s.over.reserve(16);
  try {
    s.statement.emplace(store_.prepared(segPassages));
  } catch (const Failure&) {
    // Without seg_passages no passage can be placed: every row gives nothing.
  }
}

PassageQuery::~PassageQuery() { clearPosition(); }

std::string PassageQuery::selecting() const {
  if (auto* first = std::get_if<PassageAsk::First>(&ask_.shape)) return first->query;
  if (auto* except = std::get_if<PassageAsk::Except>(&ask_.shape)) return except->query;
  if (auto* other = std::get_if<PassageAsk::Other>(&ask_.shape)) return other->candidates;
  return expression_;
}

void PassageQuery::clearPosition() {
  State& s = *state_;
  s.cursor = PassageCursor();
  s.stepping = false;
  s.located = false;
  if (s.statement) s.statement->reset();
}

// The recording holding `line` is the first seg_passages row at or after it.
void PassageQuery::locate(std::int64_t line) {
  State& s = *state_;
  s.cursor = PassageCursor();
  if (!s.statement) return;
  s.located = true;
  if (s.stepping && line >= s.end &&
      static_cast<std::uint64_t>(line) - static_cast<std::uint64_t>(s.end) <= stepAhead) {
    while (s.statement->next()) {
      if (s.statement->int64(0) >= line) {
        useRow(line);
        return;
      }
    }
    s.stepping = false;
  }
  s.statement->reset();
  s.statement->bind(1, line);
  if (!s.statement->next()) {
    // Past the last recording with passages: no later line needs asking again.
    s.stepping = false;
    s.first = s.end = std::numeric_limits<std::int64_t>::max();
    s.sought = line;
    return;
  }
  s.stepping = true;
  useRow(line);
}

void PassageQuery::useRow(std::int64_t line) {
  State& s = *state_;
  std::int64_t last = s.statement->int64(0);
  // The largest line number has no successor, so end stays at it rather than overflowing.
  s.end = last == std::numeric_limits<std::int64_t>::max() ? last : last + 1;
  s.sought = line;
  s.cursor = PassageCursor::open(s.statement->blob(1), last);
  // Setting first to end for an unusable BLOB lets `find` answer 0 up to end without reading the
  // row again.
  s.first = s.cursor.usable() ? s.cursor.first() : s.end;
}

std::size_t PassageQuery::find(std::int64_t line) {
  State& s = *state_;
  if (!s.located || line >= s.end || line < s.sought) locate(line);
  if (!s.cursor.usable() || line < s.first) return 0;
  return s.cursor.find(line, s.ends);
}

// last stays at the highest line so far. Recording 5, 6, 5 keeps all three and sets unsorted, and
// `finish` reduces them to 5, 6.
void PassageQuery::record(std::int64_t line) {
  State& s = *state_;
  if (!s.found.empty() && line == s.last) return;
  if (s.found.empty() || line > s.last) {
    s.last = line;
  } else {
    s.unsorted = true;
  }
  s.found.push_back(line);
}

void PassageQuery::record(std::int64_t first, std::int64_t last) {
  for (std::int64_t line = first; line <= last; ++line) record(line);
}

std::vector<std::pair<std::int64_t, std::int64_t>> PassageQuery::spans() const {
  const auto& over = state_->over;
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (std::size_t i = 0; i + 1 < over.size(); i += 2) pairs.emplace_back(over[i], over[i + 1]);
  return pairs;
}

std::string PassageQuery::text(std::int64_t line) {
  if (!chunk_ || !chunk_->holds(line)) chunk_ = store_.chunk(line);
  if (!chunk_) return {};
  const pack::TextChunks::Chunk& chunk = chunk_->chunk;
  auto k = static_cast<std::size_t>(line - chunk_->id);
  auto begin = static_cast<std::size_t>(chunk.starts[k]);
  auto end = static_cast<std::size_t>(chunk.starts[k + 1]);
  // Offsets that run backwards or past the chunk's text give an empty string instead of a read
  // outside it.
  if (begin > end || end > chunk.plain.size()) return {};
  return std::string(chunk.plain.begin() + static_cast<std::ptrdiff_t>(begin),
                     chunk.plain.begin() + static_cast<std::ptrdiff_t>(end));
}

// Candidates are judged alone, then each group of lines crossed by a phrase
// instance as one text, its lines joined by line feeds, the way the passage
// document itself reads.
Result<std::vector<std::int64_t>> PassageQuery::finish() {
  State& s = *state_;
  if (s.mode == Mode::judge && (!s.alone.empty() || !s.over.empty())) {
    auto groups = spans();
    std::vector<std::string> texts;
    texts.reserve(s.alone.size() + groups.size());
    for (std::int64_t line : s.alone) texts.push_back(text(line));
    for (const auto& [first, count] : groups) {
      std::string joined;
      for (std::int64_t k = 0; k < count; ++k) joined += text(first + k) + '\n';
      texts.push_back(std::move(joined));
    }
    std::vector<std::string_view> views(texts.begin(), texts.end());
    auto flags = store_.judge(expression_, views);
    if (!flags) return Result<std::vector<std::int64_t>>::failure(flags.error());
    for (std::size_t i = 0; i < s.alone.size(); ++i) {
      if (flags.value()[i]) record(s.alone[i]);
    }
    // Flags follow the order of texts: after 3 lines alone, 2 groups have flags 3 and 4. A group
    // may begin before the last line recorded, which makes `record` set unsorted.
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (flags.value()[s.alone.size() + g]) record(groups[g].first, groups[g].first + groups[g].second - 1);
    }
  }
  std::vector<std::int64_t> lines = std::move(s.found);
  s.found.clear();
  if (s.unsorted) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
  return lines;
}

}  // namespace passages
