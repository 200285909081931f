/*
 * Checks judge, which matches an FTS5 expression against a list of texts and returns one flag per
 * text, in order, or an error. It works through a temporary table on the store's connection, so
 * the tests look for rows or savepoints left over between calls.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "passages/PassageIndex.h"

using pack::Store;

namespace passage_tests {
namespace {

using ::testing::ElementsAre;

// Temporary tables belong to one connection, so this answers only for the given store.
bool judgeTableExists(Store& store) {
  auto row = store.prepared("SELECT count(*) FROM temp.sqlite_master WHERE name = 'passage_judge'");
  return row.next() && row.int64(0) > 0;
}

TEST(Judge, EmptyListRunsNothing) {
  PassageIndex index;
  auto flags = index.store->judge("alpha", {});
  ASSERT_TRUE(flags.ok());
  EXPECT_TRUE(flags.value().empty());
  EXPECT_FALSE(index.store->judges);
  EXPECT_FALSE(judgeTableExists(*index.store));
}

TEST(Judge, EachJudgementSeesOnlyItsOwnTexts) {
  PassageIndex index;
  auto first = index.store->judge("alpha", {"alpha", "beta", "alpha beta"});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_THAT(first.value(), ElementsAre(true, false, true));
  EXPECT_TRUE(index.store->judges);
  // Rows 1 to 3 of the first judgement would answer for texts 1 and 3.
  auto second = index.store->judge("alpha OR gamma", {"gamma"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_THAT(second.value(), ElementsAre(true));
}

TEST(Judge, TextsAreWholeDocuments) {
  PassageIndex index;
  // The newline doesn't split a text, so its two terms match together. Case and accents are
  // ignored, and the empty text still takes its place in the flags.
  auto flags = index.store->judge("alpha beta", {"alpha\nbeta", "alpha", "beta", "", "Álpha BETA"});
  ASSERT_TRUE(flags.ok()) << flags.error();
  EXPECT_THAT(flags.value(), ElementsAre(true, false, false, false, true));
}

TEST(Judge, MalformedExpressionFailsAndLeavesNoSavepoint) {
  PassageIndex index;
  auto flags = index.store->judge("alpha AND", {"alpha"});
  ASSERT_FALSE(flags.ok());
  EXPECT_EQ(flags.error(), "fts5: syntax error near \"\"");
  // The savepoint is gone: the connection is back in autocommit.
  EXPECT_TRUE(sqlite3_get_autocommit(index.store->db));
  auto again = index.store->judge("alpha", {"alpha"});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_THAT(again.value(), ElementsAre(true));
}

TEST(Judge, WorksOnAReadOnlyConnectionInsideATransaction) {
  PassageIndex index;
  auto reader = Store::open(index.store->path, 2048, true);
  reader->exec("BEGIN");
  auto flags = reader->judge("alpha", {"x alpha", "x"});
  ASSERT_TRUE(flags.ok()) << flags.error();
  EXPECT_THAT(flags.value(), ElementsAre(true, false));
  // COMMIT fails without an open transaction, so judge must have ended its own savepoint and left
  // the caller's BEGIN alone.
  reader->exec("COMMIT");
}

}  // namespace
}  // namespace passage_tests
