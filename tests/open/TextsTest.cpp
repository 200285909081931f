#include "open/Texts.h"

#include <gtest/gtest.h>

namespace PackStore {
namespace {

TEST(TextsTest, NumbersCountUpInOrderOfFirstSight) {
  Texts texts;
  EXPECT_EQ(texts.number("Inbox"), 0);
  EXPECT_EQ(texts.number("Save"), 1);
  EXPECT_EQ(texts.number("Inbox"), 0);
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"Inbox", "Save"}));
}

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
      {"ideographic space", "\xE3\x80\x80" "Inbox", "Inbox", "Inbox"},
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

TEST(TextsTest, BlankTextsAreMinusOne) {
  Texts texts;
  for (const char* blank : {"", " ", "\t \xE2\x80\x83"}) EXPECT_EQ(texts.number(blank), -1) << blank;
  EXPECT_TRUE(texts.texts.empty());
  EXPECT_EQ(texts.number("x"), 0);
}

}  // namespace
}  // namespace PackStore
