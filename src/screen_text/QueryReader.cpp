#include "screen_text/QueryReader.h"

#include <algorithm>

#include "base/Unicode.h"

namespace ScreenTextTable {
namespace {

using Kind = QueryReader::Token::Kind;

std::optional<Kind> operatorOf(char32_t c) {
  switch (c) {
    case U'(': return Kind::open;
    case U')': return Kind::close;
    case U'{': return Kind::openBrace;
    case U'}': return Kind::closeBrace;
    case U':': return Kind::colon;
    case U',': return Kind::comma;
    case U'+': return Kind::plus;
    case U'*': return Kind::star;
    case U'-': return Kind::minus;
    case U'^': return Kind::caret;
    default: return std::nullopt;
  }
}

// The engine's bareword characters; U+001A is one of them.
bool isBareword(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c == 0x1A ||
         c > 0x7F;
}

bool isBlank(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

// The content of the quoted string opening at `i`, doubled quotes reduced.
std::size_t readQuoted(const std::vector<char32_t>& s, std::size_t i, std::string& text) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == U'"') {
      if (i + 1 < s.size() && s[i + 1] == U'"') {
        text += '"';
        ++i;
        continue;
      }
      return i + 1;
    }
    unicode::appendUtf8(text, s[i]);
  }
  throw QueryReader::Unreadable{};
}

std::vector<QueryReader::Token> tokenize(std::string_view expression) {
  std::vector<char32_t> s = unicode::scalars(expression);
  std::vector<QueryReader::Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i];
    if (isBlank(c)) {
      ++i;
    } else if (auto kind = operatorOf(c)) {
      tokens.push_back({*kind, {}});
      ++i;
    } else if (c == U'"') {
      std::string text;
      i = readQuoted(s, i, text);
      tokens.push_back({Kind::string, std::move(text)});
    } else if (isBareword(c)) {
      std::string word;
      while (i < s.size() && isBareword(s[i])) unicode::appendUtf8(word, s[i++]);
      if (word == "AND") tokens.push_back({Kind::andWord, {}});
      else if (word == "OR") tokens.push_back({Kind::orWord, {}});
      else if (word == "NOT") tokens.push_back({Kind::notWord, {}});
      else tokens.push_back({Kind::string, std::move(word)});
    } else {
      throw QueryReader::Unreadable{};
    }
  }
  return tokens;
}

// Whether a text without letters or numbers may still hold a word of the
// full-text tokenizer: it indexes private-use characters, and characters
// beyond the Basic Multilingual Plane that its tables don't know (emoji among
// them). Punctuation and spaces never make words.
bool mayBeIndexed(std::string_view text) {
  for (char32_t c : unicode::scalars(text)) {
    if (c > 0xFFFF || (c >= 0xE000 && c <= 0xF8FF)) return true;
  }
  return false;
}

void addOnce(std::vector<Need>& members, const Need& need) {
  if (std::find(members.begin(), members.end(), need) == members.end()) members.push_back(need);
}

}  // namespace

std::optional<Need> joined(const std::vector<std::optional<Need>>& parts, bool all) {
  Need::Kind kind = all ? Need::Kind::all : Need::Kind::any;
  std::vector<Need> members;
  bool anything = false;
  for (const auto& part : parts) {
    if (!part) continue;
    if (part->isAnything()) {
      // Either way round, a branch that any text meets decides: it makes an
      // OR hold and leaves an AND to its other members.
      if (!all) return Need::anything();
      anything = true;
    } else if (part->kind == kind) {
      for (const Need& member : part->members) addOnce(members, member);
    } else {
      addOnce(members, *part);
    }
  }
  if (members.empty()) return anything ? std::optional<Need>(Need::anything()) : std::nullopt;
  if (members.size() == 1) return members.front();
  return Need{kind, 0, std::move(members)};
}

QueryReader::QueryReader(std::string_view expression) : tokens(tokenize(expression)) {}

const QueryReader::Token* QueryReader::peek(std::int64_t ahead) const {
  std::int64_t i = at + ahead;
  if (i < 0 || i >= static_cast<std::int64_t>(tokens.size())) return nullptr;
  return &tokens[static_cast<std::size_t>(i)];
}

bool QueryReader::nextIs(Token::Kind kind) const {
  const Token* token = peek();
  return token && token->kind == kind;
}

bool QueryReader::atItemEnd() const {
  const Token* token = peek();
  return !token || (token->isOperator() && token->kind != Kind::caret);
}

std::optional<Need> QueryReader::either() {
  std::vector<std::optional<Need>> parts{both()};
  while (nextIs(Kind::orWord)) {
    ++at;
    parts.push_back(both());
  }
  return joined(parts, false);
}

std::optional<Need> QueryReader::both() {
  std::vector<std::optional<Need>> parts{without()};
  while (nextIs(Kind::andWord)) {
    ++at;
    parts.push_back(without());
  }
  return joined(parts, true);
}

// A text that matches `a NOT b` need not hold b, so the negated parts are read
// only to get past them, and their new words are forgotten.
std::optional<Need> QueryReader::without() {
  std::optional<Need> kept = one();
  while (nextIs(Kind::notWord)) {
    ++at;
    std::size_t known = words.size();
    one();
    words.resize(known);
  }
  return kept;
}

// Nesting is bounded, far beyond any real query, so that a hostile
// expression can't exhaust the stack; the plain split then takes over.
std::optional<Need> QueryReader::group() {
  constexpr int deepest = 200;
  if (!nextIs(Kind::open) || depth_ >= deepest) throw Unreadable{};
  ++at;
  ++depth_;
  std::optional<Need> inside = either();
  --depth_;
  if (!nextIs(Kind::close)) throw Unreadable{};
  ++at;
  return inside;
}

// Items written next to each other are an implicit AND. A "(" after items
// ends the run unread, which leaves `at` short of the end for the caller.
std::optional<Need> QueryReader::one() {
  if (nextIs(Kind::open)) return group();
  std::vector<std::optional<Need>> items;
  while (true) {
    if (skipColumns()) {
      if (atEnd()) throw Unreadable{};
      if (nextIs(Kind::open)) {
        if (items.empty()) return group();
        throw Unreadable{};
      }
      if (atItemEnd()) throw Unreadable{};
    }
    if (atItemEnd()) {
      if (items.empty()) throw Unreadable{};
      return joined(items, true);
    }
    items.push_back(near());
  }
}

// Column filters narrow nothing here: the table has one searchable column.
bool QueryReader::skipColumns() {
  std::int64_t k = at;
  if (nextIs(Kind::minus)) ++k;
  auto tokenAt = [&](std::int64_t i) { return peek(i - at); };
  const Token* token = tokenAt(k);
  if (!token) return false;
  if (token->kind == Kind::openBrace) {
    ++k;
    while (tokenAt(k) && tokenAt(k)->kind != Kind::closeBrace) {
      if (tokenAt(k)->isOperator()) return false;
      ++k;
    }
    if (!tokenAt(k)) return false;
  } else if (token->isOperator()) {
    return false;
  }
  const Token* after = tokenAt(k + 1);
  if (!after || after->kind != Kind::colon) return false;
  at = k + 2;
  return true;
}

std::optional<Need> QueryReader::near() {
  if (nextIs(Kind::caret)) {
    ++at;
    return phrase();
  }
  // Only NEAR opens a group, as in the engine's grammar; any other word
  // before "(" ends the run of items, leaving the expression not fully read.
  const Token* next = peek();
  const Token* after = peek(1);
  if (!next || next->kind != Kind::string || next->text != "NEAR" || !after || after->kind != Kind::open) {
    return phrase();
  }
  at += 2;  // NEAR and its "(": the group's name is no word of the text
  std::vector<std::optional<Need>> phrases;
  while (peek() && !peek()->isOperator()) phrases.push_back(phrase());
  if (nextIs(Kind::comma)) {
    const Token* distance = peek(1);
    if (!distance || distance->isOperator()) throw Unreadable{};
    at += 2;
  }
  if (!nextIs(Kind::close) || phrases.empty()) throw Unreadable{};
  ++at;
  return joined(phrases, true);
}

std::optional<Need> QueryReader::phrase() {
  std::vector<std::optional<Need>> parts;
  while (true) {
    const Token* token = peek();
    if (!token || token->isOperator()) throw Unreadable{};
    ++at;
    bool prefix = nextIs(Kind::star);
    if (prefix) ++at;
    std::vector<std::string> pieces = unicode::letterRuns(token->text);
    if (pieces.empty() && mayBeIndexed(token->text)) parts.push_back(Need::anything());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string folded = unicode::fold(pieces[i]);
      if (folded.empty()) continue;
      parts.push_back(Need::of(wordIndex(std::move(folded), prefix && i + 1 == pieces.size())));
    }
    if (!nextIs(Kind::plus)) break;
    ++at;
  }
  return joined(parts, true);
}

std::size_t QueryReader::wordIndex(std::string text, bool prefix) {
  Word word{std::move(text), prefix};
  auto it = std::find(words.begin(), words.end(), word);
  if (it != words.end()) return static_cast<std::size_t>(it - words.begin());
  words.push_back(std::move(word));
  return words.size() - 1;
}

}  // namespace ScreenTextTable
