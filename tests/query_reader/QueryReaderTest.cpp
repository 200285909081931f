/*
 * These tests run QueryReader over short search expressions and compare what it requires with
 * hand-written needs. Constructing a reader splits the expression into tokens; either() then reads
 * from them, moves `at` past what it has read and returns the need, or nullopt if nothing is
 * required. The leaves of a need are indexes into the reader's `words`, so need and words have to
 * be checked together. An expression counts as read in full only if `at` ends at the number of
 * tokens, because leftover tokens raise no exception.
 */
#include "screen_text/QueryReader.h"

#include "query_reader/Printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ScreenTextTable {

namespace {

// The index is a position in reader.words, not in the expression: in "a AND (b OR a)" both a's are
// w(0) and b is w(1).
Need w(std::size_t i) { return Need::of(i); }
Need all(std::vector<Need> members) { return Need::allOf(std::move(members)); }
Need any(std::vector<Need> members) { return Need::anyOf(std::move(members)); }
QueryReader::Word word(std::string text) { return {std::move(text), false}; }
// The flag is part of a word's identity, so "foo foo*" needs two entries with the same text.
QueryReader::Word prefix(std::string text) { return {std::move(text), true}; }

// A `need` of nullopt means the expression is readable but requires nothing, which differs from an
// unreadable one, where Unreadable is thrown.
struct Read {
  std::string expression;
  std::optional<Need> need;
  std::vector<QueryReader::Word> words;
  // Says what a failing case would have broken; it is printed with the failure and is not an
  // expected error.
  const char* fault;
};

TEST(QueryReader, ReadsTheRequirement) {
  // For "a OR b c", the neighbours b and c join first into all(1, 2), and only then does OR put
  // that beside a, giving any(0, all(1, 2)).
  const Read cases[] = {
      {"Hello World", all({w(0), w(1)}), {word("hello"), word("world")}, "implicit AND, folded words"},
      {"\"Café-au-lait\"",
       all({w(0), w(1), w(2)}),
       {word("cafe"), word("au"), word("lait")},
       "a quoted string splits into words"},
      {"foo*", w(0), {prefix("foo")}, "a prefix"},
      {"\"foo bar\"*", all({w(0), w(1)}), {word("foo"), prefix("bar")}, "only the last piece is a prefix"},
      {"foo foo*", all({w(0), w(1)}), {word("foo"), prefix("foo")}, "a word and its prefix are distinct"},
      {"a OR b c", any({w(0), all({w(1), w(2)})}), {word("a"), word("b"), word("c")}, "OR binds looser than adjacency"},
      {"a AND (b OR a)", all({w(0), any({w(1), w(0)})}), {word("a"), word("b")}, "a repeated word shares its entry"},
      {"a a", w(0), {word("a")}, "duplicate members are dropped"},
      {"a AND b AND (c AND d)",
       all({w(0), w(1), w(2), w(3)}),
       {word("a"), word("b"), word("c"), word("d")},
       "nested all is flattened"},
      {"(a OR b) OR c", any({w(0), w(1), w(2)}), {word("a"), word("b"), word("c")}, "nested any is flattened"},
      {"a NOT b", w(0), {word("a")}, "negated words are forgotten"},
      {"a NOT b AND b", all({w(0), w(1)}), {word("a"), word("b")}, "a forgotten word comes back when required"},
      {"a NOT a", w(0), {word("a")}, "a negated known word stays known"},
      {"title:foo", w(0), {word("foo")}, "column filter"},
      {"-{title body}:foo", w(0), {word("foo")}, "negated column set"},
      {"{a b}:(foo OR bar)", any({w(0), w(1)}), {word("foo"), word("bar")}, "column set before a group"},
      {"a title:b", all({w(0), w(1)}), {word("a"), word("b")}, "column filter after an item"},
      {"NEAR(a b, 10)", all({w(0), w(1)}), {word("a"), word("b")}, "NEAR group"},
      {"NEAR(a+b c)", all({w(0), w(1), w(2)}), {word("a"), word("b"), word("c")}, "phrases in a NEAR group"},
      {"NEAR", w(0), {word("near")}, "NEAR alone is a word"},
      {"NEAR (a b) c", all({w(0), w(1), w(2)}), {word("a"), word("b"), word("c")}, "blank before the group"},
      {"^a b", all({w(0), w(1)}), {word("a"), word("b")}, "caret before a phrase"},
      {"a + b*", all({w(0), w(1)}), {word("a"), prefix("b")}, "phrase joined by plus"},
      {"and or", all({w(0), w(1)}), {word("and"), word("or")}, "lower-case keywords are words"},
      {"Zu\u0308rich", w(0), {word("zurich")}, "a combining mark stays with its letter"},
      {"\"o'clock\"", all({w(0), w(1)}), {word("o"), word("clock")}, "punctuation inside a string separates"},
      {"\"...\"", std::nullopt, {}, "a string without words requires nothing"},
      {"\"...\" OR a", w(0), {word("a")}, "an absent part of a join is dropped"},
      {"x\x1Ay", all({w(0), w(1)}), {word("x"), word("y")}, "U+001A is a bareword character, not a word one"},
      {"ÉCOLE", w(0), {word("ecole")}, "non-ASCII bareword"},
      {"\"say \"\"hi\"\"\"", all({w(0), w(1)}), {word("say"), word("hi")}, "doubled quotes"},
  };
  for (const Read& c : cases) {
    QueryReader reader(c.expression);
    // either() has to run before the two checks below, since it is what moves `at`.
    EXPECT_EQ(reader.either(), c.need) << c.fault << ": " << c.expression;
    EXPECT_EQ(reader.at, static_cast<std::int64_t>(reader.tokens.size())) << c.fault;
    EXPECT_EQ(reader.words, c.words) << c.fault;
  }
}

TEST(QueryReader, RejectsWhatItCannotRead) {
  const char* cases[] = {
      "",         "a +",     "(a",    "\"a",   "a.b",   "NEAR(a b,)", "NEAR()",
      "NEAR(a b", "a OR",    "a AND", "NOT a", "-foo",  "title:",     "title: OR a",
      "{a b}:",   "a b:(c)", "a)",    "*",     "a ; b", "a \"b",      "near(a b)",
  };
  for (const char* expression : cases) {
    // The reader is constructed inside the checked block so that an exception from splitting the
    // text counts as well as one from either().
    EXPECT_THROW(
        {
          QueryReader reader(expression);
          reader.either();
          // Leftover tokens are no error of the reader's; they still mean
          // the expression was not read.
          if (reader.at != static_cast<std::int64_t>(reader.tokens.size())) throw QueryReader::Unreadable{};
        },
        QueryReader::Unreadable)
        << expression;
  }
}

TEST(QueryReader, StopsBeforeAParenthesisAfterItems) {
  // The text has four tokens, a ( b ), and only the first is consumed. Such input is rejected only
  // by a caller that compares `at` with the token count.
  QueryReader reader("a (b)");
  EXPECT_EQ(reader.either(), w(0));
  EXPECT_EQ(reader.at, 1);
}

TEST(QueryReader, TokenizesOperatorsAndKeywords) {
  using K = QueryReader::Token::Kind;
  // either() is not called: the tokens are complete once the reader is constructed. The ten signs
  // stand together without blanks, and the quoted AND must come out as a string, not as the
  // operator.
  QueryReader reader("(){}:,+*-^ AND OR NOT \"AND\"");
  std::vector<QueryReader::Token> expected = {
      {K::open, {}},    {K::close, {}},  {K::openBrace, {}}, {K::closeBrace, {}}, {K::colon, {}},
      {K::comma, {}},   {K::plus, {}},   {K::star, {}},      {K::minus, {}},      {K::caret, {}},
      {K::andWord, {}}, {K::orWord, {}}, {K::notWord, {}},   {K::string, "AND"},
  };
  EXPECT_EQ(reader.tokens, expected);
}

}  // namespace
}  // namespace ScreenTextTable
