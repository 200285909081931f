// QueryReader: turns a full-text expression into a word requirement.
//
// Open recordings have no full-text index, so before their lines are handed
// to the engine they are filtered by words. The reader parses the engine's
// query syntax far enough to say which folded words a matching text must
// hold: a `Need`, a tree of all-of and any-of nodes over `words`. Word order,
// NEAR distances, column filters and negated parts are left out, so the
// requirement can be looser than the expression but never stricter.
//
// A reader is a value used once, by one thread: construct, call `either()`,
// then check that `at` reached the end of `tokens`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ScreenTextTable {

// What a text must hold. Absence (an empty optional) requires nothing.
struct Need {
  enum class Kind { word, all, any };
  Kind kind = Kind::word;
  std::size_t word = 0;       // Kind::word: index into the reader's words
  std::vector<Need> members;  // Kind::all, Kind::any

  static Need of(std::size_t word) { return Need{Kind::word, word, {}}; }
  static Need allOf(std::vector<Need> members) { return Need{Kind::all, 0, std::move(members)}; }
  static Need anyOf(std::vector<Need> members) { return Need{Kind::any, 0, std::move(members)}; }
  // Holds for every text: all of nothing. Stands for a term that has no
  // letters or numbers (an emoji, a private-use character) but that the
  // full-text tokenizer may still index, so the word filter must not drop it.
  static Need anything() { return Need{Kind::all, 0, {}}; }
  bool isAnything() const { return kind == Kind::all && members.empty(); }

  bool operator==(const Need&) const = default;
};

class QueryReader {
 public:
  // Thrown when the expression is outside the grammar read here. It carries
  // no message: the only caller falls back to a plain split of the words.
  struct Unreadable {};

  struct Token {
    enum class Kind {
      string,
      andWord,
      orWord,
      notWord,
      open,
      close,
      openBrace,
      closeBrace,
      colon,
      comma,
      plus,
      star,
      minus,
      caret
    };
    Kind kind;
    std::string text;  // Kind::string only

    bool isOperator() const { return kind != Kind::string; }
    bool operator==(const Token&) const = default;
  };

  struct Word {
    std::string text;  // folded and lower-cased
    bool prefix = false;
    bool operator==(const Word&) const = default;
  };

  // Tokenizes; throws Unreadable.
  explicit QueryReader(std::string_view expression);

  // Reads an expression from `at`; throws Unreadable.
  std::optional<Need> either();

  std::vector<Token> tokens;
  std::int64_t at = 0;
  std::vector<Word> words;  // distinct words met so far

 private:
  std::optional<Need> both();
  std::optional<Need> without();
  std::optional<Need> one();
  std::optional<Need> group();
  bool skipColumns();
  std::optional<Need> near();
  std::optional<Need> phrase();
  std::size_t wordIndex(std::string text, bool prefix);

  int depth_ = 0;  // groups open around `at`

  bool atEnd() const { return at >= static_cast<std::int64_t>(tokens.size()); }
  // The token `ahead` places after `at`, or null past the end.
  const Token* peek(std::int64_t ahead = 0) const;
  bool nextIs(Token::Kind kind) const;
  // At the end, or before an operator token that ends a run of items.
  bool atItemEnd() const;
};

// Joins needs as all-of (`all`) or any-of: absent parts are dropped, nested
// joins of the same kind are flattened, repeats are dropped; none left gives
// nothing, one gives itself.
std::optional<Need> joined(const std::vector<std::optional<Need>>& parts, bool all);

}  // namespace ScreenTextTable
