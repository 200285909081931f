// `make demo` keeps working: over the folder kestrin-sample writes for it
// (small, two recordings open), every statement scripts/demo asks, and every
// example the README shows, answers with a header and plausible rows. The
// statements are read from those two files, so the test follows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/Sqlite.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace {

using testing_support::runProgram;

const std::filesystem::path kProject = KESTRIN_SOURCE_DIR;

// The text inside one pair of shell double quotes, unescaped.
std::string shellUnquoted(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    // Between double quotes the shell drops a backslash only before these characters: \$5 becomes
    // $5, while \d keeps its backslash. A backslash that ends the text has nothing to escape and
    // stays.
    if (quoted[i] == '\\' && i + 1 < quoted.size() && std::string("\"\\$`").find(quoted[i + 1]) != std::string::npos)
      ++i;
    out += quoted[i];
  }
  return out;
}

// Every statement of `file` on a line that `pattern` matches (group 1 being
// the double-quoted statement).
std::vector<std::string> statementsIn(const std::filesystem::path& file, const std::regex& pattern) {
  std::ifstream in(file);
  // A file that can't be opened gives an empty list as well, which the callers' minimum counts
  // then catch.
  EXPECT_TRUE(in) << file;
  std::vector<std::string> statements;
  std::smatch match;
  // The whole line must match, so a statement spread over several lines isn't collected.
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, match, pattern)) statements.push_back(shellUnquoted(match[1]));
  return statements;
}

// Splits printed output into rows at line feeds and cells at tabs. Empty cells are kept: a line
// with two tabs in a row between a and b gives three cells, the middle one empty. This relies on
// no cell holding a tab or line feed itself.
std::vector<std::vector<std::string>> table(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto& row = rows.emplace_back();
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      row.push_back(line.substr(at, tab - at));
    // What follows the last tab, or the whole line when it has none; an empty line thus gives one
    // empty cell.
    row.push_back(line.substr(at));
  }
  return rows;
}

std::string lower(std::string text) {
  // The unsigned char matters: a UTF-8 byte above 0x7F can be negative as a plain char, which
  // tolower doesn't accept.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Reads one number straight from the database files, without KestrinQuery, so that its answers
// have something independent to be compared with. The index is `main` and the open recordings'
// file is attached as `recent`. A statement that can't be prepared or gives no row returns -1,
// which no count equals.
std::int64_t count(const std::filesystem::path& folder, const std::string& sql) {
  auto db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READONLY);
  EXPECT_FALSE(sql::exec(db.get(), "ATTACH '" + (folder / "kestrin-recent.sqlite").string() + "' AS recent"));
  sql::Statement statement = sql::Statement::prepare(db.get(), sql);
  EXPECT_TRUE(statement) << sql::errorMessage(db.get());
  return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
}

// The sample is written once for the suite and shared by its tests, which only query it, so they
// can run in any order.
class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the folder goes when the suite ends, not when the program's static
    // objects are destroyed.
    folder_ = new testing_support::TempFolder;
    sample_ = (folder_->path() / "sample").string();
    auto written = runProgram(std::string(KESTRIN_BINARY_DIR) + "/kestrin-sample",
                              {"--out", sample_, "--size", "small", "--open", "2"});
    ASSERT_EQ(written.status, 0) << written.err;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  // Runs one statement over the sample: status 0, nothing on standard error,
  // a header and rows of as many cells.
  static std::vector<std::vector<std::string>> answered(const std::string& statement) {
    auto outcome = runProgram(testing_support::queryProgram(), {"--storage", sample_, "--sql", statement});
    EXPECT_EQ(outcome.status, 0) << statement << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << statement;
    auto rows = table(outcome.out);
    EXPECT_FALSE(rows.empty()) << statement << ": no header";
    for (const auto& row : rows) EXPECT_EQ(row.size(), rows.front().size()) << statement;
    return rows;
  }

  static testing_support::TempFolder* folder_;
  static std::string sample_;
};

testing_support::TempFolder* Demo::folder_ = nullptr;
std::string Demo::sample_;

TEST_F(Demo, EveryDemoStatementAnswersPlausibly) {
  // The raw string needs its own delimiter because the pattern contains )" itself. The greedy
  // group runs to the last quote of the line, so escaped quotes inside a statement stay in it for
  // shellUnquoted.
  auto statements = statementsIn(kProject / "scripts/demo", std::regex(R"re(^ask "(.*)"$)re"));
  // Without a minimum, a pattern that no longer matched anything would leave the loop empty and
  // the test passing.
  ASSERT_GE(statements.size(), 4u) << "scripts/demo asks fewer questions than it did";
  // Each pattern picks out a clause whose effect can be checked in the rows; a statement without
  // the clause skips that check.
  const std::regex limit(R"(LIMIT (\d+))"), newest(R"(ORDER BY (\w+) DESC)"), query(R"(query = '(\w+)')");
  std::smatch match;
  for (const std::string& statement : statements) {
    auto rows = answered(statement);
    ASSERT_GE(rows.size(), 2u) << statement << ": a header and no rows";
    const auto& header = rows.front();
    for (const auto& name : header) EXPECT_FALSE(name.empty()) << statement;
    // Finds a column by its printed header name, so the checks follow the statement's own column
    // order. A column that wasn't selected gives nullopt.
    auto column = [&](const std::string& name) -> std::optional<std::size_t> {
      auto at = std::find(header.begin(), header.end(), name);
      if (at == header.end()) return std::nullopt;
      return static_cast<std::size_t>(at - header.begin());
    };
    if (std::regex_search(statement, match, limit)) {
      // Row 0 is the header, so LIMIT 5 must give 6 rows in all.
      EXPECT_EQ(rows.size() - 1, std::stoul(match[1])) << statement << ": the sample has rows enough";
    }
    if (std::regex_search(statement, match, newest)) {
      auto c = column(match[1]);
      ASSERT_TRUE(c) << statement;
      // Row 1 is the first with data, so the first pair compared is rows 1 and 2. Equal neighbours
      // are allowed.
      for (std::size_t r = 2; r < rows.size(); ++r)
        EXPECT_GE(std::stod(rows[r - 1][*c]), std::stod(rows[r][*c])) << statement << ", row " << r;
    }
    if (auto start = column("start"), end = column("end"); start && end) {
      for (std::size_t r = 1; r < rows.size(); ++r)
        EXPECT_LE(std::stod(rows[r][*start]), std::stod(rows[r][*end])) << statement << ", row " << r;
    }
    if (auto segment = column("segment_id")) {
      for (std::size_t r = 1; r < rows.size(); ++r) {
        auto id = std::stol(rows[r][*segment]);
        // These are the ids of the small sample's 50 recordings, open ones included.
        EXPECT_TRUE(id >= 1 && id <= 50) << statement << ", row " << r << ": no recording " << id << " in the sample";
      }
    }
    if (std::regex_search(statement, match, query)) {
      auto text = column("text");
      ASSERT_TRUE(text) << statement;
      for (std::size_t r = 1; r < rows.size(); ++r)
        EXPECT_NE(lower(rows[r][*text]).find(lower(match[1])), std::string::npos) << statement << ", row " << r;
    }
  }
}

// The demo's totals against the two databases read directly.
TEST_F(Demo, TheTotalsAreTheDatabases) {
  const std::filesystem::path folder = sample_;
  auto rows = answered("SELECT count(*) AS frames, count(DISTINCT segment_id) AS recordings FROM frames");
  ASSERT_EQ(rows.size(), 2u);
  // Sealed and open recordings keep their frames in separate databases, so the console's total
  // must be the sum: a database left out or counted twice would show here.
  EXPECT_EQ(rows[1][0], std::to_string(count(folder,
                                             "SELECT (SELECT count(*) FROM main.frames) + "
                                             "(SELECT count(*) FROM recent.frames)")));
  EXPECT_EQ(rows[1][1], "50") << "the small sample has 50 recordings";
  // Matches the --open 2 the sample was written with.
  EXPECT_EQ(count(folder, "SELECT count(DISTINCT segment_id) FROM recent.frames"), 2);
  auto open = answered(
      "SELECT count(DISTINCT segment_id) FROM screen_text WHERE segment_id IN "
      "(SELECT DISTINCT segment_id FROM recent.frames)");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1][0], "2") << "both open recordings have text";
}

TEST_F(Demo, EveryReadmeExampleAnswers) {
  auto statements = statementsIn(kProject / "README.md",
                                 std::regex(R"re(^build/KestrinQuery --storage build/sample --sql "(.*)"$)re"));
  ASSERT_GE(statements.size(), 3u) << "the README shows fewer examples than it did";
  // These statements get only the checks in answered: exit status, silence on standard error, a
  // header and rows of equal width. An example may give no rows.
  for (const std::string& statement : statements) answered(statement);
}

}  // namespace
