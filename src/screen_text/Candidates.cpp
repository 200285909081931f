/*
 * Turns a full-text expression into folded words plus a requirement over them, and tests a text's
 * per-word flags against that requirement. A full parse is tried first; if it throws or stops
 * early, the expression's letter runs become a loose any-of filter. The requirement names words by
 * position, so the flags must keep the word list's order.
 */
#include "screen_text/Candidates.h"

#include <string>

#include "base/Unicode.h"

namespace ScreenTextTable {
namespace {

std::optional<Candidates> fullyRead(std::string_view expression) {
  try {
    QueryReader reader(expression);
    std::optional<Need> need = reader.either();
    // Leftover tokens mean the requirement covers only part of the expression and could reject
    // texts the whole would match.
    if (reader.at != static_cast<std::int64_t>(reader.tokens.size())) return std::nullopt;
    return Candidates{std::move(reader.words), std::move(need)};
  } catch (const QueryReader::Unreadable&) {
    return std::nullopt;
  }
}

// Any of the expression's words, each as a prefix: what an unreadable
// expression can still be said to need, short of nothing.
Candidates plainSplit(std::string_view expression) {
  Candidates split;
  for (const std::string& piece : unicode::letterRuns(expression)) {
    // Compared before folding and by exact case, so a lower-case "and" stays a word.
    if (piece == "AND" || piece == "OR" || piece == "NOT" || piece == "NEAR") continue;
    std::string folded = unicode::fold(piece);
    if (!folded.empty()) split.words.push_back({std::move(folded), true});
  }
  std::vector<Need> members;
  for (std::size_t i = 0; i < split.words.size(); ++i) members.push_back(Need::of(i));
  if (members.size() == 1) split.need = members.front();
  else if (!members.empty()) split.need = Need::anyOf(std::move(members));
  return split;
}

}  // namespace

Candidates candidates(std::string_view expression) {
  if (auto read = fullyRead(expression)) return std::move(*read);
  return plainSplit(expression);
}

bool Candidates::allows(const Need& need, const std::vector<bool>& flags) {
  switch (need.kind) {
    // A word index beyond the flags counts as not found.
    case Need::Kind::word: return need.word < flags.size() && flags[need.word];
    case Need::Kind::all:
      for (const Need& member : need.members) {
        if (!allows(member, flags)) return false;
      }
      return true;
    case Need::Kind::any:
      for (const Need& member : need.members) {
        if (allows(member, flags)) return true;
      }
      return false;
  }
  return false;
}

}  // namespace ScreenTextTable
