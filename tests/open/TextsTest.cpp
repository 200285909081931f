/*
 * Checks the numbering of texts and, separately, TextMap against std::unordered_map. Texts hands
 * out numbers from 0 and keeps the spelling of number n at texts[n], so the tests compare both the
 * numbers returned and the list left behind. The order of calls matters, since a new text takes
 * the next free number.
 */
#include "open/Texts.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace open_recordings {
namespace {

TEST(TextsTest, NumbersCountUpInOrderOfFirstSight) {
  Texts texts;
  EXPECT_EQ(texts.number("Inbox"), 0);
  EXPECT_EQ(texts.number("Save"), 1);
  EXPECT_EQ(texts.number("Inbox"), 0);
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"Inbox", "Save"}));
}

// Spellings match after trimming and by canonical equivalence: the bytes C3 A9 and 65 CC 81 both
// stand for é. The kept text is trimmed but not recomposed, as the case with the decomposed
// spelling first shows.
TEST(TextsTest, SameTextsShareANumber) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::string kept;  // the line's text: the first spelling, trimmed
  };
  const std::vector<Case> cases = {
      {"surrounding spaces", "Inbox", "  Inbox ", "Inbox"},
      {"tabs and no-break spaces", "\tInbox\xC2\xA0", "Inbox", "Inbox"},
      {"ideographic space",
       "\xE3\x80\x80"
       "Inbox",
       "Inbox", "Inbox"},
      {"precomposed and decomposed", "Caf\xC3\xA9", "Cafe\xCC\x81", "Caf\xC3\xA9"},
      {"decomposed first, with spaces", " Cafe\xCC\x81", "Caf\xC3\xA9 ", "Cafe\xCC\x81"},
  };
  for (const Case& c : cases) {
    Texts texts;
    EXPECT_EQ(texts.number(c.first), 0) << c.name;
    EXPECT_EQ(texts.number(c.second), 0) << c.name;
    // Met again, each spelling is found as it is.
    EXPECT_EQ(texts.number(c.first), 0) << c.name;
    EXPECT_EQ(texts.number(c.second), 0) << c.name;
    // A new text gets 1, so the four calls before it shared number 0 and the second spelling left
    // no entry.
    EXPECT_EQ(texts.number(c.kept + "x"), 1) << c.name;
    EXPECT_EQ(texts.texts, (std::vector<std::string>{c.kept, c.kept + "x"})) << c.name;
  }
}

TEST(TextsTest, DifferentTextsStayApart) {
  Texts texts;
  EXPECT_EQ(texts.number("Inbox"), 0);
  EXPECT_EQ(texts.number("inbox"), 1);
  EXPECT_EQ(texts.number("Inbox\n"), 2);  // line breaks are not trimmed
  EXPECT_EQ(texts.number("In box"), 3);
}

// Blanks use up no number: after three of them "x" still gets 0. E2 80 83 is the em space, U+2003.
TEST(TextsTest, BlankTextsAreMinusOne) {
  Texts texts;
  for (const char* blank : {"", " ", "\t \xE2\x80\x83"}) EXPECT_EQ(texts.number(blank), -1) << blank;
  EXPECT_TRUE(texts.texts.empty());
  EXPECT_EQ(texts.number("x"), 0);
}

TEST(TextMapTest, FindsWhatANodeMapFinds) {
  // Keys that share long prefixes, differ only in length or in a zero byte,
  // and the empty text; enough of them that the table grows many times.
  std::mt19937 random(7);
  std::vector<std::string> keys = {"", std::string(1, '\0'), std::string(2, '\0'), "a", "a\0", "ab"};
  for (int i = 0; i < 20000; ++i) {
    // Up to 39 bytes drawn from five values, then a number that comes round every 7000 keys, so a
    // short prefix can give the same key twice. The fixed seed draws the same keys in each run.
    std::string key(random() % 40, 'x');
    for (char& c : key) c = static_cast<char>("xy\0\xC3\xA9"[random() % 5]);
    keys.push_back(key + std::to_string(i % 7000));
  }
  TextMap map;
  std::unordered_map<std::string, std::int64_t> reference;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::int64_t* found = map.find(keys[i]);
    auto expected = reference.find(keys[i]);
    ASSERT_EQ(found != nullptr, expected != reference.end()) << i;
    if (found) {
      ASSERT_EQ(*found, expected->second) << i;
    } else {
      // The value is the index of the key's first sight; a repeated key must still give that one.
      map.insert(keys[i], static_cast<std::int64_t>(i));
      reference.emplace(keys[i], static_cast<std::int64_t>(i));
    }
  }
  EXPECT_EQ(map.size(), reference.size());
  // Looked up again after the last insert, so an entry lost or changed while the table grew shows
  // here.
  for (const auto& [key, number] : reference) {
    const std::int64_t* found = map.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, number);
  }
  EXPECT_EQ(map.find("not entered"), nullptr);
}

}  // namespace
}  // namespace open_recordings
