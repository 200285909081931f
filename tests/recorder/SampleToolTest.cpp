// kestrin-sample end to end: a folder written from a seed, with its summary,
// and an existing index kept unless replacing it is asked for.
#include <gtest/gtest.h>

#include <string>

#include "base/Sqlite.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace {

using testing_support::runProgram;

const std::string sample = std::string(KESTRIN_BINARY_DIR) + "/kestrin-sample";

TEST(SampleTool, WritesAFolderAndKeepsAnExistingIndex) {
  testing_support::TempFolder folder;
  std::string out = (folder / "store").string();
  auto first =
      runProgram(sample, {"--out", out, "--seed", "3", "--recordings", "6", "--open", "1", "--part-size", "2"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out.rfind("wrote 5 sealed recordings (", 0), 0u) << first.out;
  EXPECT_NE(first.out.find("3 parts) and 1 open recordings"), std::string::npos) << first.out;

  auto db = sql::Connection::open(out + "/kestrin.sqlite", SQLITE_OPEN_READONLY);
  sql::Statement parts = sql::Statement::prepare(db.get(), "SELECT group_concat(recordings, ' ') FROM parts");
  ASSERT_EQ(sqlite3_step(parts.get()), SQLITE_ROW);
  EXPECT_EQ(sql::columnText(parts.get(), 0), "2 2 1");

  auto again = runProgram(sample, {"--out", out});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists (use --force to replace it)"), std::string::npos) << again.err;
  EXPECT_EQ(runProgram(sample, {"--out", out, "--force", "--recordings", "2", "--open", "0"}).status, 0);
  EXPECT_EQ(runProgram(sample, {"--out", out, "--size", "huge"}).status, 2);
}

// --frames sets how long recordings are: the sizes' own recordings are far
// shorter (128 frames each for small), so an ignored option shows.
TEST(SampleTool, FramesSetsTheLengthOfRecordings) {
  testing_support::TempFolder folder;
  std::string out = (folder / "store").string();
  auto run = runProgram(sample, {"--out", out, "--seed", "3", "--recordings", "10", "--open", "0", "--frames", "1000"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto db = sql::Connection::open(out + "/kestrin.sqlite", SQLITE_OPEN_READONLY);
  sql::Statement frames = sql::Statement::prepare(db.get(), "SELECT sum(frames) FROM seg_times");
  ASSERT_EQ(sqlite3_step(frames.get()), SQLITE_ROW);
  EXPECT_NEAR(sqlite3_column_int64(frames.get(), 0), 10000, 3000);
  EXPECT_EQ(runProgram(sample, {"--out", out, "--force", "--frames", "many"}).status, 2);
}

}  // namespace
