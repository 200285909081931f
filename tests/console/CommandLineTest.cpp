// End-to-end tests of KestrinQuery: options, output format, messages, exit
// statuses and timing marks, run as the built program over stores written by
// our recorder library.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "IndexWriter.h"
#include "Model.h"
#include "base/Sqlite.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace {

using testing_support::Outcome;
using testing_support::queryProgram;
using testing_support::runProgram;
using testing_support::TempFolder;

// The usage message up to the folder it names. Each test appends the folder it expects and the
// closing "?)", so the wording is kept in one place.
const std::string kUsageStart =
    "usage: --sql \"SELECT \xE2\x80\xA6\" [--storage <folder>] [--max-rows <n>] (no index at ";

// A pack index with one sealed recording of three frames and two lines.
void writeSmallIndex(const std::filesystem::path& folder) {
  // The writer is local to this function, so it is gone before a test starts the program on the
  // file.
  recorder::IndexWriter writer(folder / "kestrin.sqlite");
  recorder::Recording recording;
  recording.id = 7;
  for (double t : {100.0, 101.0, 102.5}) recording.addFrame(t);
  recording.addLine("Inbox").sightings.push_back({0, 3, {800, 1600, 4000, 480}});
  recording.addLine("Save\tall\nnow").sightings.push_back({1, 2, {808, 1608, 400, 48}});
  writer.seal(recording);
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and a
// freshly written index, and nothing a statement does can reach the next test.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { writeSmallIndex(folder.path()); }
  // `more` goes after the statement, which lets a test end the command line with an option that
  // has no value. The times variable is passed as absent, so a value in the environment of the
  // test run can't add marks to the error output that tests compare whole.
  Outcome query(const std::string& statement, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--storage", folder.str(), "--sql", statement};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runProgram(queryProgram(), arguments, {{"KESTRIN_SQL_TIMES", std::nullopt}});
  }
  TempFolder folder;
};

// One column for each kind of value: NULL prints as an empty cell, a real keeps its decimal point
// (2.0, not 2), a blob gives its length alone, and 0.1 + 0.2 comes out with 17 significant digits,
// enough to read the same double back.
TEST_F(CommandLine, PrintsHeaderAndRowsAsTabSeparatedText) {
  Outcome result = query("SELECT 1 AS a, 'x' AS b, NULL AS c, 2.0 AS d, x'0102' AS e, '' AS f, 0.1 + 0.2 AS g");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "a\tb\tc\td\te\tf\tg\n1\tx\t\t2.0\t<blob 2 bytes>\t\t0.30000000000000004\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CommandLine, TabsAndLineFeedsInCellsStayOnOneLine) {
  // char(9) becomes a space and char(10) the sign U+23CE, while char(13) passes through, hence the
  // \r before the line's own \n. The expected literal is split before "c" because c is a hex digit
  // and would be taken into the \x8E escape.
  Outcome result = query("SELECT 'a' || char(9) || 'b' || char(10) || 'c' || char(13) AS \"col\tname\"");
  EXPECT_EQ(result.status, 0);
  // Column names are written as they are; cells get the replacements.
  EXPECT_EQ(result.out,
            "col\tname\na b\xE2\x8F\x8E"
            "c\r\n");
}

TEST_F(CommandLine, TextCellsAreRepairedUtf8UpToTheFirstNul) {
  Outcome result = query("SELECT CAST(x'4142434445464748ff49' AS TEXT) AS bad, 'a' || char(0) || 'b' AS nul");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "bad\tnul\nABCDEFGH\xEF\xBF\xBDI\ta\n");
}

TEST_F(CommandLine, AFailureAfterSomeRowsPrintsNoneOfThem) {
  // abs() of the smallest 64-bit integer has no 64-bit result, so SQLite fails while stepping, at
  // the third row. The first two rows are good by then, and the empty output, without even a
  // header, shows that nothing is printed until the statement has run to its end.
  Outcome result = query(
      "SELECT CASE WHEN value = 3 THEN abs(-9223372036854775807 - 1) ELSE value END FROM "
      "(SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3)");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "SQL error: integer overflow\n");
}

// Column names belong to the prepared statement, so the header doesn't depend on a row having been
// read.
TEST_F(CommandLine, EmptyResultPrintsTheHeaderAlone) {
  Outcome result = query("SELECT 1 AS only WHERE 0");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "only\n");
}

TEST_F(CommandLine, RowLimit) {
  const std::string three = "SELECT value FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3)";
  // Expected on the error output, so that standard output holds nothing but the table; the status
  // stays 0 when rows are cut.
  const std::string notice = "(more rows not shown: add LIMIT/OFFSET or raise --max-rows)\n";
  struct Case {
    std::vector<std::string> option;
    std::string out;
    std::string err;
  };
  // The query has three rows. A limit of 2 prints 1 and 2, and the third row brings the notice; a
  // limit of 0 prints the header and still gives the notice; a negative one shows every row. A
  // value must be a number from end to end: "+2" counts as 2, but "2x" and " 2" fall back to the
  // default instead of being read as 2.
  const Case cases[] = {
      {{"--max-rows", "2"}, "value\n1\n2\n", notice},
      {{"--max-rows", "3"}, "value\n1\n2\n3\n", ""},  // exactly the limit: no notice
      {{"--max-rows", "0"}, "value\n", notice},
      {{"--max-rows", "-1"}, "value\n1\n2\n3\n", ""},
      {{"--max-rows", "+2"}, "value\n1\n2\n", notice},
      {{"--max-rows", "2x"}, "value\n1\n2\n3\n", ""},  // unreadable: the default 10000
      {{"--max-rows", " 2"}, "value\n1\n2\n3\n", ""},
      {{"--max-rows", "99999999999999999999"}, "value\n1\n2\n3\n", ""},  // out of range
      {{"--max-rows"}, "value\n1\n2\n3\n", ""},                          // last argument: absent
  };
  for (const auto& c : cases) {
    Outcome result = query(three, c.option);
    EXPECT_EQ(result.status, 0);
    // The last element is the value under test, or the option itself where no value is given,
    // which names the failing case.
    EXPECT_EQ(result.out, c.out) << c.option.back();
    EXPECT_EQ(result.err, c.err) << c.option.back();
  }
}

TEST_F(CommandLine, RefusalsAndErrors) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // The two INSERT cases differ in where they stop: one names a table that exists and is refused
  // as a write, the other can't be prepared, so SQLite's own error comes first. A comment after
  // the semicolon counts as a second statement. Text without any statement prepares to nothing and
  // leaves SQLite with no error set, whose message is "not an error".
  const Case cases[] = {
      {"SELECT 1; SELECT 2", "One statement at a time, please.\n"},
      {"SELECT 1; -- note", "One statement at a time, please.\n"},
      {"INSERT INTO numbering(next) VALUES (5)", "Only read-only queries (SELECT, WITH, read PRAGMAs).\n"},
      {"PRAGMA user_version = 3", "Only read-only queries (SELECT, WITH, read PRAGMAs).\n"},
      {"INSERT INTO missing VALUES (1)", "SQL error: no such table: missing\n"},
      {"SELEC 1", "SQL error: near \"SELEC\": syntax error\n"},
      {"", "SQL error: not an error\n"},
      {"  \n ", "SQL error: not an error\n"},
  };
  for (const auto& c : cases) {
    Outcome result = query(c.statement);
    EXPECT_EQ(result.status, 1) << c.statement;
    EXPECT_EQ(result.out, "") << c.statement;
    EXPECT_EQ(result.err, c.message) << c.statement;
  }
}

TEST_F(CommandLine, TrailingSeparatorsAreAccepted) {
  // After the statement, semicolons and white space may follow in any mix; compare the comment
  // after a semicolon, which is refused above.
  Outcome result = query("SELECT 5 AS n ;;\n\t ; ");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "n\n5\n");
}

TEST_F(CommandLine, OptionsTakeTheFirstOccurrenceAndValuesVerbatim) {
  TempFolder other;
  // The first --storage wins; an unknown argument is ignored.
  Outcome result = runProgram(queryProgram(), {"extra", "--storage", folder.str(), "--storage", other.str(), "--sql",
                                               "SELECT count(*) AS n FROM seg_lines"});
  EXPECT_EQ(result.status, 0);
  // The recording has two lines, yet one row is expected in seg_lines. The second folder has no
  // index, so picking it would give the usage message instead of a count.
  EXPECT_EQ(result.out, "n\n1\n");
  // A value is taken unchanged even when it looks like an option.
  result = runProgram(queryProgram(), {"--storage", folder.str(), "--sql", "--storage"});
  EXPECT_EQ(result.status, 1);
  // rfind() with position 0 can match at the start alone, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(result.err.rfind("SQL error: ", 0), 0u);
}

TEST(CommandLineUsage, MissingStatementOrIndexPrintsUsage) {
  TempFolder empty;
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
  };
  std::string file = (empty.path() / "a-file").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program runs.
  std::ofstream(file) << "not a folder";
  // The message repeats the folder as it was typed: the case with a trailing slash expects that
  // slash back.
  const Case cases[] = {
      {{"--storage", empty.str()}, empty.str()},                       // no --sql
      {{"--storage", empty.str(), "--sql"}, empty.str()},              // --sql as the last argument
      {{"--storage", empty.str(), "--sql", "SELECT 1"}, empty.str()},  // no index there
      {{"--storage", empty.str() + "/", "--sql", "SELECT 1"}, empty.str() + "/"},
      {{"--storage", file, "--sql", "SELECT 1"}, file},  // a file, not a folder
  };
  for (const auto& c : cases) {
    Outcome result = runProgram(queryProgram(), c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kUsageStart + c.folder + "?)\n");
  }
  // Opening read-only never creates the index.
  EXPECT_FALSE(std::filesystem::exists(empty.path() / "kestrin.sqlite"));
}

TEST(CommandLineUsage, StorageFolderComesFromThePreferences) {
  TempFolder config, store;
  writeSmallIndex(store.path());
  const std::string statement = "SELECT count(*) AS n FROM seg_lines";
  // Both variables point into the temporary folder, so the preferences of whoever runs the tests
  // are not consulted. The same command runs three times while preference files are added between
  // the runs, each expected to override what came before.
  auto run = [&] {
    return runProgram(queryProgram(), {"--sql", statement},
                      {{"XDG_CONFIG_HOME", config.str()}, {"HOME", config.str()}, {"KESTRIN_SQL_TIMES", std::nullopt}});
  };
  // Nothing set: the home folder's Movies/Kestrin.
  EXPECT_EQ(run().err, kUsageStart + config.str() + "/Movies/Kestrin?)\n");

  // The recorder's suite, then the program's own preferences, which win.
  std::filesystem::create_directories(config.path() / "com.tarvell.kestrin");
  // Written with a comment line, spaces around the equals sign and a slash after the folder; the
  // program's own file below has a blank line and no spaces. Both forms must be understood.
  std::ofstream(config.path() / "com.tarvell.kestrin" / "preferences")
      << "# the recorder's\nstorageFolder = " << store.str() << "/\n";
  Outcome result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "n\n1\n");

  std::filesystem::create_directories(config.path() / "KestrinQuery");
  std::ofstream(config.path() / "KestrinQuery" / "preferences") << "\nstorageFolder=/nowhere/at/all\n";
  // The recorder's preferences still name a good folder, but a missing folder in the program's own
  // is reported, not skipped in favour of the other.
  EXPECT_EQ(run().err, kUsageStart + "/nowhere/at/all?)\n");
}

TEST_F(CommandLine, TimingMarks) {
  // Drops the times, which change from run to run, and returns the labels in order. A line of
  // another form fails the test and adds no label, since `match` is then empty.
  auto marks = [](const std::string& err) {
    std::vector<std::string> labels;
    // Exactly two spaces after "ms" belong to the format and any more to the label: "  0.12 ms
    // the file open" gives "  the file open", so the indent of a step is compared too.
    std::regex line(R"(^ *[0-9]+\.[0-9]{2} ms  (.*)$)");
    std::istringstream lines(err);
    for (std::string text; std::getline(lines, text);) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(text, match, line)) << text;
      if (match.size() > 1) labels.push_back(match[1]);
    }
    return labels;
  };
  Outcome result =
      runProgram(queryProgram(), {"--storage", folder.str(), "--sql", "SELECT 1"}, {{"KESTRIN_SQL_TIMES", ""}});
  EXPECT_EQ(result.status, 0);
  // The whole list is compared, so adding, renaming or reordering a mark in the program means
  // changing it here.
  EXPECT_EQ(marks(result.err),
            (std::vector<std::string>{"started", "  the file open", "  what's in it read",
                                      "  the open recordings' file attached", "the index open", "answered"}));
  // Absent: no marks at all.
  EXPECT_EQ(query("SELECT 1").err, "");
}

TEST(CommandLinePlainIndex, AnIndexNotInPackFormRunsPlainStatements) {
  TempFolder folder;
  {
    // Scoped so that this connection is closed before the program opens the file.
    sql::Connection db =
        sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sql::exec(db.get(), "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('hello')");
  }
  Outcome result = runProgram(queryProgram(), {"--storage", folder.str(), "--sql", "SELECT text FROM notes"},
                              {{"KESTRIN_SQL_TIMES", ""}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "text\nhello\n");
  // The marks tell how far opening went: the file was opened, but the step that reads a pack
  // index's contents was not reached.
  EXPECT_NE(result.err.find("  the file open"), std::string::npos);
  EXPECT_EQ(result.err.find("what's in it read"), std::string::npos);

  // The file holds just the table `notes`, and for these two names the program must pass on
  // SQLite's plain error.
  for (const char* table : {"frames", "screen_text"}) {
    result = runProgram(queryProgram(), {"--storage", folder.str(), "--sql", std::string("SELECT * FROM ") + table});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("SQL error: no such table: ") + table + "\n");
  }
}

TEST(CommandLineBadFiles, UnreadableFormatRefusesEveryStatement) {
  struct Case {
    std::vector<int> versions;
    std::string message;
  };
  // In the first case a recording in readable format 1 sits beside one in format 2: a single
  // unreadable recording is enough to refuse the index, and the message names its format.
  const Case cases[] = {
      {{1, 2},
       "Can't read this index: recordings in this index were sealed by a newer Kestrin (format 2; this one knows up "
       "to 1).\n"},
      {{0},
       "Can't read this index: recordings in this index were sealed in format 0, which this Kestrin no longer reads "
       "(it reads from 1).\n"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    writeSmallIndex(folder.path());
    {
      sql::Connection db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READWRITE);
      // Removes the row written by seal(), so that the formats in the table are exactly those of
      // the case.
      sql::exec(db.get(), "DELETE FROM seg_times");
      for (int version : c.versions) {
        // The segment id is 100 plus the format, so formats 1 and 2 become segments 101 and 102
        // and don't collide.
        sql::exec(db.get(), "INSERT INTO seg_times(segment_id, frames, part, times, version) VALUES (" +
                                std::to_string(100 + version) + ", 0, 0, x'', " + std::to_string(version) + ")");
      }
    }
    // Every statement is refused with this message, whatever it would have
    // answered or however it would have failed: one that reads no table, one
    // that reads the recordings, a malformed one, a writing one.
    for (const char* statement : {"SELECT 1", "SELECT count(*) FROM screen_text", "SELEC 1", "DELETE FROM parts"}) {
      Outcome result = runProgram(queryProgram(), {"--storage", folder.str(), "--sql", statement});
      EXPECT_EQ(result.status, 1) << statement;
      EXPECT_EQ(result.out, "") << statement;
      EXPECT_EQ(result.err, c.message) << statement;
    }
  }
}

}  // namespace
