/*
 * Turns search expressions into filters that rule out texts before the engine judges them, and
 * checks both the filters and their effect. A filter is a list of words and a need, a tree of
 * all-of and any-of over indexes into that list. Word-start flags for a text, in the order of the
 * words, are evaluated against the need. An expression that can't be read fully falls back to its
 * plain words, any of which is enough.
 */
#include "screen_text/Candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passages/WordStarts.h"
#include "query_reader/Printers.h"

namespace ScreenTextTable {
namespace {

// The filter as the plan applies it: flags from word starts, then the need.
bool passes(const Candidates& filter, const std::string& text) {
  // An expression without words has no need, and then no text passes.
  if (!filter.need) return false;
  // The order of the words must be kept, since the need refers to them by index.
  std::vector<std::string> texts;
  for (const auto& word : filter.words) texts.push_back(word.text);
  return Candidates::allows(*filter.need, passages::wordStarts(text, texts));
}

struct Filter {
  std::string expression;
  std::vector<std::string> passing;
  std::vector<std::string> failing;
  const char* fault;
};

TEST(Candidates, FiltersTexts) {
  // A filter may let through more than the engine accepts: "foo and bar" passes for foo NOT bar,
  // and "FOOBAR BARN" passes for Foo Bar because flags mark word starts, not whole words.
  const Filter cases[] = {
      {"Foo Bar", {"a bar of foo", "FOOBAR BARN"}, {"foo only", "afoo bar"}, "all words required, as word starts"},
      {"foo OR bar", {"foo", "a bar"}, {"baz"}, "either word"},
      {"foo NOT bar", {"foo and bar", "foo"}, {"bar"}, "the negated word is left to the engine"},
      {"a (b)", {"a", "b"}, {"c"}, "not fully read: any word"},
      {"-foo", {"foo"}, {"bar"}, "unreadable: the fallback word"},
      {"a.b", {"b"}, {"c"}, "unreadable: any of the words"},
      {"NEAR(École musée, 3)", {"l'ecole du Musée"}, {"ecole"}, "NEAR needs all its phrases; folding"},
      {"Zu\u0308rich", {"Zürich"}, {"rich zu"}, "decomposed letters stay one word"},
      {"...", {}, {"...", "anything"}, "no words: nothing passes"},
      {"", {}, {"", "anything"}, "empty expression: nothing passes"},
  };
  for (const Filter& c : cases) {
    Candidates filter = candidates(c.expression);
    for (const auto& text : c.passing) EXPECT_TRUE(passes(filter, text)) << c.fault << ": " << text;
    for (const auto& text : c.failing) EXPECT_FALSE(passes(filter, text)) << c.fault << ": " << text;
  }
}

TEST(Candidates, WordsAndNeeds) {
  struct Case {
    std::string expression;
    std::vector<QueryReader::Word> words;
    std::optional<Need> need;
    const char* fault;
  };
  // The flag beside each word says whether it is a prefix. The fallback sets it for all its words
  // and joins them with anyOf, so "a (b)" can be told from a read expression such as "Foo Bar",
  // which gives allOf.
  const Case cases[] = {
      {"Foo Bar", {{"foo", false}, {"bar", false}}, Need::allOf({Need::of(0), Need::of(1)}), "read"},
      {"foo NOT bar", {{"foo", false}}, Need::of(0), "negated word dropped"},
      {"a (b)", {{"a", true}, {"b", true}}, Need::anyOf({Need::of(0), Need::of(1)}), "leftovers: every word a prefix"},
      {"-foo", {{"foo", true}}, Need::of(0), "one fallback word"},
      {"NEAR", {{"near", false}}, Need::of(0), "NEAR alone is read as a word"},
      {"a AND (b",
       {{"a", true}, {"b", true}},
       Need::anyOf({Need::of(0), Need::of(1)}),
       "keywords dropped from the split"},
      {"(NEAR OR NOT)", {}, std::nullopt, "only keywords: no words"},
      {"(x x", {{"x", true}, {"x", true}}, Need::anyOf({Need::of(0), Need::of(1)}), "the fallback keeps duplicates"},
      {"(And", {{"and", true}}, Need::of(0), "keywords are dropped only in capitals"},
      {"...", {}, std::nullopt, "no words"},
  };
  for (const Case& c : cases) {
    Candidates filter = candidates(c.expression);
    EXPECT_EQ(filter.words, c.words) << c.fault << ": " << c.expression;
    EXPECT_EQ(filter.need, c.need) << c.fault << ": " << c.expression;
  }
}

TEST(Candidates, DeepNestingFallsBackToThePlainSplit) {
  // Prefix flags on both words prove the fallback here. At depth 150 allOf proves that the
  // expression was read, as the fallback would give anyOf.
  std::string deep = std::string(100000, '(') + "a b" + std::string(100000, ')');
  Candidates filter = candidates(deep);
  EXPECT_EQ(filter.words, (std::vector<QueryReader::Word>{{"a", true}, {"b", true}}));
  std::string nested = std::string(150, '(') + "a b" + std::string(150, ')');
  EXPECT_EQ(candidates(nested).need, Need::allOf({Need::of(0), Need::of(1)})) << "nesting of real queries is read";
}

TEST(Candidates, AllowsShortCircuitsAndGuardsItsFlags) {
  // Met by word 0 alone or by words 1 and 2 together, so the flags {false, true, false} aren't
  // enough.
  Need need = Need::anyOf({Need::of(0), Need::allOf({Need::of(1), Need::of(2)})});
  EXPECT_TRUE(Candidates::allows(need, {true, false, false}));
  EXPECT_TRUE(Candidates::allows(need, {false, true, true}));
  EXPECT_FALSE(Candidates::allows(need, {false, true, false}));
  // A flag list shorter than the words never reads past its end.
  EXPECT_FALSE(Candidates::allows(Need::of(5), {true}));
}

}  // namespace
}  // namespace ScreenTextTable
