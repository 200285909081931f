#include "passages/PassageAsk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Unicode.h"

namespace passages {
namespace {

// The expression's tokens as far as choosing a line rule needs them. This is
// deliberately not a parser of the engine's grammar: it only has to recognise
// a few shapes and send everything else to judging, where the engine itself
// decides.
struct Token {
  enum class Kind { operand, special, andWord, orWord, notWord };
  Kind kind;
  std::string text;     // operand: the word or quoted string with its star
  char32_t scalar = 0;  // special: the character

  bool isOperand() const { return kind == Kind::operand; }
  bool isSpecial(char32_t c) const { return kind == Kind::special && scalar == c; }
};

bool isBlank(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

bool isWordScalar(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c > 127;
}

// A quoted operand from the opening quote at `i`; a doubled quote stays
// doubled so that the text can be handed back to the engine unchanged. An
// unterminated string is closed.
std::size_t readQuoted(const std::vector<char32_t>& s, std::size_t i, std::string& text) {
  text = "\"";
  ++i;
  while (i < s.size()) {
    if (s[i] == U'"') {
      if (i + 1 < s.size() && s[i + 1] == U'"') {
        text += "\"\"";
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    unicode::appendUtf8(text, s[i]);
    ++i;
  }
  text += '"';
  return i;
}

std::vector<Token> tokenize(std::string_view expression) {
  std::vector<char32_t> s = unicode::scalars(expression);
  std::vector<Token> tokens;
  std::size_t i = 0;
  auto takeStar = [&](std::string& text) {
    if (i < s.size() && s[i] == U'*') {
      text += '*';
      ++i;
    }
  };
  while (i < s.size()) {
    char32_t c = s[i];
    if (isBlank(c)) {
      ++i;
    } else if (c == U'"') {
      Token token{Token::Kind::operand, {}};
      i = readQuoted(s, i, token.text);
      takeStar(token.text);
      tokens.push_back(std::move(token));
    } else if (isWordScalar(c)) {
      std::string word;
      while (i < s.size() && isWordScalar(s[i])) unicode::appendUtf8(word, s[i++]);
      if (word == "AND") {
        tokens.push_back({Token::Kind::andWord, {}});
      } else if (word == "OR") {
        tokens.push_back({Token::Kind::orWord, {}});
      } else if (word == "NOT") {
        tokens.push_back({Token::Kind::notWord, {}});
      } else {
        takeStar(word);
        tokens.push_back({Token::Kind::operand, std::move(word)});
      }
    } else {
      tokens.push_back({Token::Kind::special, {}, c});
      ++i;
    }
  }
  return tokens;
}

struct Counts {
  std::size_t operands = 0;
  std::size_t nots = 0;
  bool adjacent = false;  // an implicit AND
  bool hasSpecial = false;
  bool hasOr = false;
  bool hasAnd = false;
};

Counts count(const std::vector<Token>& tokens) {
  Counts counts;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case Token::Kind::operand:
        ++counts.operands;
        if (i > 0 && tokens[i - 1].isOperand()) counts.adjacent = true;
        break;
      case Token::Kind::special: counts.hasSpecial = true; break;
      case Token::Kind::andWord: counts.hasAnd = true; break;
      case Token::Kind::orWord: counts.hasOr = true; break;
      case Token::Kind::notWord: ++counts.nots; break;
    }
  }
  return counts;
}

// Terms joined by AND, implicitly or not, with one excluded term at the end:
// `w1 … wk NOT x`.
std::optional<PassageAsk> exceptShape(const std::vector<Token>& tokens, const Counts& counts) {
  std::size_t n = tokens.size();
  if (counts.hasSpecial || counts.hasOr || counts.operands < 2 || counts.operands > 62 || n < 3) return std::nullopt;
  if (counts.nots != 1 || tokens[n - 2].kind != Token::Kind::notWord) return std::nullopt;
  if (!tokens[n - 1].isOperand() || !tokens[n - 3].isOperand()) return std::nullopt;
  std::vector<const std::string*> wanted;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (tokens[i].isOperand()) wanted.push_back(&tokens[i].text);
  }
  std::string query = "(";
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (k > 0) query += " AND ";
    query += *wanted[k];
  }
  query += ") AND (" + *wanted[0] + " OR " + tokens[n - 1].text + ")";
  return PassageAsk{PassageAsk::Except{wanted.size(), std::move(query)}};
}

bool startsNear(const std::vector<Token>& tokens, std::size_t i) {
  return tokens[i].isOperand() && tokens[i].text == "NEAR" && i + 1 < tokens.size() && tokens[i + 1].isSpecial(U'(');
}

// The plain terms of the expression joined with OR: a passage can only hold
// a matching line if it holds one of them. Column names, NEAR distances and
// column sets in braces are not terms.
std::string plainTerms(const std::vector<Token>& tokens) {
  std::string joined;
  int braces = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.isSpecial(U'{')) ++braces;
    if (token.isSpecial(U'}') && braces > 0) --braces;
    if (!token.isOperand() || braces > 0) continue;
    if (i + 1 < tokens.size() && tokens[i + 1].isSpecial(U':')) continue;
    if (i > 0 && tokens[i - 1].isSpecial(U',')) continue;
    if (startsNear(tokens, i)) continue;
    if (!joined.empty()) joined += " OR ";
    joined += token.text;
  }
  return joined;
}

PassageAsk other(std::string_view expression, const std::vector<Token>& tokens, const Counts& counts) {
  bool near = false, caret = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    near = near || startsNear(tokens, i);
    caret = caret || tokens[i].isSpecial(U'^');
  }
  // NOT and ^ make the whole expression miss passages whose lines would
  // match alone (a NOT term elsewhere in the passage, a term that starts a
  // line but not the passage), so such passages are selected by their terms.
  std::string candidates;
  if (counts.nots > 0 || caret) candidates = plainTerms(tokens);
  if (candidates.empty()) candidates = std::string(expression);
  return PassageAsk{PassageAsk::Other{std::move(candidates), near}};
}

// The terms of the NEAR group that opens at tokens[i]: operands up to the
// comma before its distance or its closing parenthesis.
std::size_t nearTerms(const std::vector<Token>& tokens, std::size_t i) {
  std::size_t terms = 0;
  for (i += 2; i < tokens.size() && !tokens[i].isSpecial(U')') && !tokens[i].isSpecial(U','); ++i) {
    if (tokens[i].isOperand()) ++terms;
  }
  return terms;
}

}  // namespace

std::optional<std::string> refusal(std::string_view expression) {
  std::vector<Token> tokens = tokenize(expression);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!startsNear(tokens, i)) continue;
    std::size_t terms = nearTerms(tokens, i);
    if (terms > mostNearTerms) {
      return "a NEAR group may hold at most " + std::to_string(mostNearTerms) +
             " terms (its cost grows with the square of its terms); this one holds " + std::to_string(terms);
    }
  }
  return std::nullopt;
}

PassageAsk ask(std::string_view expression) {
  std::vector<Token> tokens = tokenize(expression);
  if (tokens.empty()) return PassageAsk{PassageAsk::Any{}};
  Counts counts = count(tokens);
  // More than 64 phrases don't fit the per-line phrase sets of the line
  // rules, so such expressions are always judged.
  if (!counts.hasSpecial && counts.nots == 0) {
    if (counts.operands <= 1) return PassageAsk{PassageAsk::Any{}};
    if (counts.operands <= 64) {
      if (!counts.hasOr) return PassageAsk{PassageAsk::All{}};
      if (!counts.hasAnd && !counts.adjacent) return PassageAsk{PassageAsk::Any{}};
    }
  }
  if (tokens.size() == 2 && tokens[0].isSpecial(U'^') && tokens[1].isOperand()) {
    return PassageAsk{PassageAsk::First{tokens[1].text}};
  }
  if (auto except = exceptShape(tokens, counts)) return *except;
  return other(expression, tokens, counts);
}

}  // namespace passages
