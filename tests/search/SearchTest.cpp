// The search workers and the sealed line search across parts, over indexes
// written by our recorder library with one recording per part.
#include "search/Search.h"

#include "console/AgentIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <set>
#include <thread>

#include "IndexWriter.h"
#include "Model.h"
#include "base/Failure.h"
#include "base/ParallelLoop.h"
#include "base/Sqlite.h"
#include "pack/Store.h"
#include "search/LineCache.h"
#include "search/ReadTransaction.h"
#include "support/TempFolder.h"

namespace {

using search::LineCache;
using testing_support::TempFolder;

// Recording i has lines "alpha <i> <k>" for k in 0..lines-1, so "alpha" is in
// every line and "r<i>" picks out recording i. Every recording gets a part of
// its own, so a search crosses as many parts as there are recordings.
void writeIndex(const std::filesystem::path& folder, int recordings, int linesEach) {
  recorder::IndexWriter::Options options;
  options.partSize = 1;
  recorder::IndexWriter writer(folder / "kestrin.sqlite", options);
  std::vector<recorder::Recording> all;
  for (int i = 0; i < recordings; ++i) {
    recorder::Recording& recording = all.emplace_back();
    recording.id = 100 + i;
    for (int f = 0; f < 3; ++f) recording.addFrame(1000.0 * i + f);
    for (int k = 0; k < linesEach; ++k) {
      recording.addLine("alpha r" + std::to_string(i) + " line" + std::to_string(k)).sightings.push_back({0, 3, {}});
    }
  }
  std::vector<const recorder::Recording*> pointers;
  for (const auto& recording : all) pointers.push_back(&recording);
  writer.seal(pointers);
}

std::vector<std::int64_t> partsOf(const std::string& path) {
  auto store = pack::Store::open(path, 2048, true);
  std::vector<std::int64_t> parts;
  sql::Use statement = store->prepared("SELECT part FROM parts ORDER BY part");
  while (statement.next()) parts.push_back(statement.int64(0));
  return parts;
}

class SearchAcrossParts : public ::testing::Test {
 protected:
  void SetUp() override {
    writeIndex(folder.path(), 6, 3);
    path = (folder / "kestrin.sqlite").string();
    parts = partsOf(path);
    ASSERT_EQ(parts.size(), 6u);
  }
  TempFolder folder;
  std::string path;
  std::vector<std::int64_t> parts;
};

TEST_F(SearchAcrossParts, PerformRunsEveryJobOnceAndReusesWorkers) {
  search::Search search(path);
  std::vector<std::atomic<int>> calls(50);
  search.perform(calls.size(), [&](std::size_t i, pack::Store& store) {
    // Each worker reads on its own connection inside its own transaction.
    sql::Use statement = store.prepared("SELECT count(*) FROM seg_lines");
    ASSERT_TRUE(statement.next());
    EXPECT_EQ(statement.int64(0), 6);
    calls[i]++;
  });
  for (auto& count : calls) EXPECT_EQ(count.load(), 1);
  std::size_t opened = search.connectionCount();
  EXPECT_EQ(opened, std::min<std::size_t>(activeProcessors(), calls.size()));
  search.perform(3, [](std::size_t, pack::Store&) {});
  EXPECT_EQ(search.connectionCount(), opened);  // no new connections for a second run
}

TEST_F(SearchAcrossParts, LinesComeGroupedByPartInAscendingOrder) {
  search::Search search(path);
  std::vector<std::int64_t> shuffled = {parts[4], parts[0], parts[5], parts[2], parts[1], parts[3]};
  auto found = search.lines("alpha", std::nullopt, shuffled);
  ASSERT_EQ(found.size(), 18u);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(std::set<std::int64_t>(found.begin(), found.end()).size(), 18u);

  // One part only: its lines, no parallel phase.
  EXPECT_EQ(search.lines("r3", std::nullopt, {parts[3]}).size(), 3u);
  EXPECT_TRUE(search.lines("alpha", std::nullopt, {}).empty());
}

TEST_F(SearchAcrossParts, RangeRestrictsEveryTable) {
  search::Search search(path);
  auto all = search.lines("alpha", std::nullopt, parts);
  std::int64_t line = all[7];
  auto one = search.lines("alpha", pack::LineRange{line, line}, parts);
  EXPECT_EQ(one, std::vector<std::int64_t>{line});
}

// A worker's failure, whatever it is, comes back to the statement's thread,
// and leaves the workers fit for the next search (no read left open).
TEST_F(SearchAcrossParts, AFailureInAWorkerComesBackToTheCaller) {
  search::Search search(path);
  const auto found = search.lines("alpha", std::nullopt, parts);
  const std::pair<const char*, std::function<void()>> failures[] = {
      {"std::bad_alloc", [] { throw std::bad_alloc(); }},
      {"a damaged part", [] { throw Failure{"database disk image is malformed"}; }},
  };
  for (const auto& failure : failures) {
    const char* name = failure.first;
    const std::function<void()>& fail = failure.second;
    SCOPED_TRACE(name);
    try {
      search.perform(20, [&](std::size_t i, pack::Store&) {
        if (i == 7) fail();
      });
      ADD_FAILURE() << "no failure came back";
    } catch (const std::bad_alloc&) {
      EXPECT_STREQ(name, "std::bad_alloc");
    } catch (const Failure& thrown) {
      EXPECT_EQ(thrown.description(), "database disk image is malformed");
    }
    EXPECT_EQ(search.lines("alpha", std::nullopt, parts), found);
  }
}

TEST_F(SearchAcrossParts, FirstFailingPartInOrderIsReported) {
  {
    sql::Connection db = sql::Connection::open(path, SQLITE_OPEN_READWRITE);
    sql::exec(db.get(), "DROP TABLE line_fts_" + std::to_string(parts[4]) + "; DROP TABLE passage_fts_" +
                            std::to_string(parts[2]));
  }
  search::Search search(path);
  try {
    search.lines("alpha", std::nullopt, parts);
    FAIL() << "a missing table must fail the search";
  } catch (const Failure& failure) {
    // The passage table of part 2 fails before the line table of part 4.
    EXPECT_EQ(failure.description(), "no such table: passage_fts_" + std::to_string(parts[2]));
  }
}

TEST_F(SearchAcrossParts, MalformedExpressionFailsWithTheEnginesMessage) {
  search::Search search(path);
  const std::pair<const char*, const char*> cases[] = {
      {"alpha AND", "fts5: syntax error near \"\""},
      {"(alpha", "fts5: syntax error near \"\""},
      {"\"unterminated", "unterminated string"},
      {"nocolumn: alpha", "no such column: nocolumn"},
  };
  for (const auto& [expression, message] : cases) {
    try {
      search.lines(expression, std::nullopt, parts);
      FAIL() << expression;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), message);
    }
  }
}

TEST_F(SearchAcrossParts, HandleSearchesEveryPart) {
  auto index = AgentIndex::open(folder.str());
  ASSERT_TRUE(index);
  index->core().refresh();
  ASSERT_EQ(index->core().parts(), parts);
  auto found = index->core().lines("alpha", std::nullopt);
  EXPECT_EQ(found->size(), 18u);
  EXPECT_TRUE(std::is_sorted(found->begin(), found->end()));
  EXPECT_EQ(index->core().lines("r5", std::nullopt)->size(), 3u);
  EXPECT_TRUE(index->core().lines("nothing", std::nullopt)->empty());
}

// A handle answering question after question finds a repeated expression's
// lines again only while no sealing batch has committed since it found them.
TEST_F(SearchAcrossParts, RepeatedExpressionFollowsEveryNewGeneration) {
  auto index = AgentIndex::open(folder.str());
  ASSERT_TRUE(index);
  index->core().refresh();
  auto first = index->core().lines("alpha", std::nullopt);
  ASSERT_EQ(first->size(), 18u);
  EXPECT_EQ(index->core().lines("alpha", std::nullopt), first);  // kept, not searched again
  EXPECT_EQ(index->core().lines("alpha", pack::LineRange{1, 2})->size(), 2u);

  // A batch that adds to the last part, committed after the handle's
  // refresh and before its next search: a repeated expression is searched
  // afresh (finding the new lines in the part it knows) and not kept under
  // the old generation.
  auto sealOne = [&](std::int64_t id) {
    recorder::IndexWriter writer(folder / "kestrin.sqlite");
    recorder::Recording recording;
    recording.id = id;
    recording.addFrame(50000.0 + id);
    recording.addLine("alpha late " + std::to_string(id)).sightings.push_back({0, 1, {}});
    writer.seal(recording);
  };
  sealOne(900);
  EXPECT_EQ(index->core().lines("alpha", std::nullopt)->size(), 19u);
  index->core().refresh();
  EXPECT_EQ(index->core().lines("alpha", std::nullopt)->size(), 19u);
  sealOne(901);
  index->core().refresh();
  EXPECT_EQ(index->core().lines("alpha", std::nullopt)->size(), 20u);
}

TEST(LineCacheBounds, LeastRecentlyUsedGoFirst) {
  auto lines = [](std::size_t count) { return std::make_shared<const LineCache::Lines>(count, 7); };
  LineCache cache;
  // Expression and range together name an answer.
  cache.keep("a", std::nullopt, lines(1));
  cache.keep("a", pack::LineRange{1, 5}, lines(2));
  EXPECT_EQ(cache.find("a", std::nullopt)->size(), 1u);
  EXPECT_EQ(cache.find("a", pack::LineRange{1, 5})->size(), 2u);
  EXPECT_EQ(cache.find("a", pack::LineRange{1, 6}), nullptr);
  EXPECT_EQ(cache.find("A", std::nullopt), nullptr);
  cache.find("a", std::nullopt);

  // By count: "a" (used last) stays, the oldest others go.
  for (std::size_t i = 0; i < LineCache::kEntries - 1; ++i) cache.keep("e" + std::to_string(i), std::nullopt, lines(1));
  EXPECT_NE(cache.find("a", std::nullopt), nullptr);
  EXPECT_EQ(cache.find("a", pack::LineRange{1, 5}), nullptr);
  EXPECT_NE(cache.find("e0", std::nullopt), nullptr);

  // By lines: a large answer pushes out as many as it needs, the least
  // recently used first ("e0" was used after "a"); one larger than the
  // bound is not kept and leaves the others be.
  cache.keep("big", std::nullopt, lines(LineCache::kLines - 1));
  EXPECT_NE(cache.find("big", std::nullopt), nullptr);
  EXPECT_NE(cache.find("e0", std::nullopt), nullptr);
  EXPECT_EQ(cache.find("a", std::nullopt), nullptr);
  cache.keep("huge", std::nullopt, lines(LineCache::kLines + 1));
  EXPECT_EQ(cache.find("huge", std::nullopt), nullptr);
  EXPECT_NE(cache.find("big", std::nullopt), nullptr);
  cache.clear();
  EXPECT_EQ(cache.find("big", std::nullopt), nullptr);
}

TEST(SearchCreation, UnreadableIndexRefusesToOpenWorkers) {
  TempFolder folder;
  writeIndex(folder.path(), 1, 1);
  std::string path = (folder / "kestrin.sqlite").string();
  {
    sql::Connection db = sql::Connection::open(path, SQLITE_OPEN_READWRITE);
    sql::exec(db.get(), "UPDATE seg_times SET version = 2");
  }
  try {
    search::Search search(path);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(),
              "recordings in this index were sealed by a newer Kestrin (format 2; this one knows up to 1)");
  }
}

TEST(SearchCreation, HandleCheckedAsideGivesItsCheckToTheFirstSearch) {
  TempFolder folder;
  writeIndex(folder.path(), 3, 2);
  {
    auto index = AgentIndex::open(folder.str(), /*checkAside*/ true);
    ASSERT_TRUE(index);
    index->core().refresh();
    auto search = index->core().search();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->connectionCount(), 1u);
    EXPECT_EQ(index->core().lines("alpha", std::nullopt)->size(), 6u);
    EXPECT_NO_THROW(index->refuseIfUnreadable());
  }
  {
    sql::Connection db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READWRITE);
    sql::exec(db.get(), "UPDATE seg_times SET version = 2");
  }
  auto index = AgentIndex::open(folder.str(), /*checkAside*/ true);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->core().search(), nullptr);
  EXPECT_THROW(index->refuseIfUnreadable(), Failure);
}

TEST(ReadTransactionTest, StatementsInsideSeeOneSnapshotAndItEndsWithTheObject) {
  TempFolder folder;
  std::string path = (folder / "kestrin.sqlite").string();
  sql::Connection writer = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sql::exec(writer.get(), "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  auto store = pack::Store::open(path, 2048, true);
  auto count = [&] {
    sql::Use statement = store->prepared("SELECT count(*) FROM t");
    statement.next();
    return statement.int64(0);
  };
  {
    search::ReadTransaction reading(*store);
    EXPECT_EQ(count(), 1);
    sql::exec(writer.get(), "INSERT INTO t VALUES (2)");
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(sqlite3_get_autocommit(store->db));
  }
  EXPECT_TRUE(sqlite3_get_autocommit(store->db));
  EXPECT_EQ(count(), 2);
}

TEST(OpenLineMatching, EachLineIsMatchedAlone) {
  TempFolder folder;
  writeIndex(folder.path(), 1, 1);
  auto index = AgentIndex::open(folder.str());
  ASSERT_TRUE(index);
  std::vector<std::string> lines = {"say \"quoted\" and back\\slash", "tab\there", "feed\nline", "nothing", "joined"};
  auto flags = index->core().lineMatcher().linesMatching("quoted OR here OR line", lines);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags.value(), (std::vector<bool>{true, true, true, false, false}));
  // Words on two lines do not match together.
  flags = index->core().lineMatcher().linesMatching("nothing joined", lines);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags.value(), (std::vector<bool>(5, false)));
  // A shorter second list never sees the rows of the first.
  flags = index->core().lineMatcher().linesMatching("here OR nothing OR joined", {"here"});
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags.value(), std::vector<bool>{true});
  EXPECT_TRUE(index->core().lineMatcher().linesMatching("anything", {}).value().empty());

  auto failed = index->core().lineMatcher().linesMatching("(broken", lines);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "fts5: syntax error near \"\"");
  EXPECT_EQ(index->core().lineMatcher().expressionError("(broken"), "fts5: syntax error near \"\"");
  EXPECT_EQ(index->core().lineMatcher().expressionError("plain"), std::nullopt);
}

}  // namespace
