// The table as SQLite sees it: the plan numbers its planner really gets, the
// declared columns, and the module being usable only under its own name.
#include <gtest/gtest.h>

#include <regex>

#include "Fixture.h"

namespace screen_text_test {
namespace {

// The plan number SQLite chose for the statement, from EXPLAIN QUERY PLAN's
// "VIRTUAL TABLE INDEX <n>:"; -1 when none is shown.
int planNumber(sqlite3* db, const std::string& sql) {
  Outcome plan = run(db, "EXPLAIN QUERY PLAN " + sql);
  EXPECT_FALSE(plan.error) << sql << ": " << plan.error.value_or("");
  static const std::regex index("VIRTUAL TABLE INDEX ([0-9]+):");
  for (const auto& row : plan.rows) {
    std::smatch match;
    if (std::regex_search(row.back().text, match, index)) return std::stoi(match[1]);
  }
  return -1;
}

TEST(TableInterface, SqlitePlansWithTheExpectedNumbers) {
  Folder folder;
  sqlite3* db = folder.open().core().db();
  struct Case {
    std::string sql;
    int number;
  };
  const Case cases[] = {
      {"SELECT segment_id, line FROM screen_text('hello')", 0x1},
      {"SELECT segment_id, line FROM screen_text WHERE query = 'hello'", 0x1},
      {"SELECT text FROM screen_text WHERE start < 5 AND start <= 7", 0x4 | 0x40 | 0x100},
      {"SELECT segment_id FROM screen_text WHERE query = 'a' AND segment_id = 3 AND \"end\" >= 10",
       0x1 | 0x2 | 0x8 | 0x100},
      {"SELECT segment_id FROM screen_text ORDER BY start DESC", 0x20 | 0x100},
      {"SELECT segment_id FROM screen_text ORDER BY start", 0x10 | 0x100},
      {"SELECT h FROM screen_text", 0x80},
      {"SELECT segment_id, line FROM screen_text", 0},
      {"SELECT count(*) FROM screen_text", 0},
      {"SELECT * FROM screen_text WHERE start >= 1 AND \"end\" <= 2", 0x200 | 0x400 | 0x40 | 0x80 | 0x100},
  };
  for (const auto& c : cases) EXPECT_EQ(planNumber(db, c.sql), c.number) << c.sql;
}

TEST(TableInterface, DeclaresItsColumnsAndExistsOnlyUnderItsName) {
  Folder folder;
  sqlite3* db = folder.open().core().db();
  Outcome columns = run(db, "SELECT name, type, hidden FROM pragma_table_xinfo('screen_text')");
  ASSERT_FALSE(columns.error) << *columns.error;
  std::vector<std::string> declared;
  for (const auto& row : columns.rows)
    declared.push_back(row[0].text + " " + row[1].text + (row[2].integer ? " hidden" : ""));
  EXPECT_EQ(declared, (std::vector<std::string>{"segment_id INTEGER", "start REAL", "end REAL", "text TEXT", "x REAL",
                                                "y REAL", "w REAL", "h REAL", "line INTEGER", "query  hidden"}));
  EXPECT_TRUE(run(db, "CREATE VIRTUAL TABLE temp.mine USING screen_text").error);
}

}  // namespace
}  // namespace screen_text_test
