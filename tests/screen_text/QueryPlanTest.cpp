// Scans with a full-text query: which recordings and lines the plan lists,
// by each of its paths, and the statement's failure on a malformed
// expression whatever path the plan takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Fixture.h"
#include "passages/PassageAsk.h"
#include "screen_text/Reading.h"

namespace screen_text_test {
namespace {

bool hasWord(const std::string& text, const std::string& word) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t at = 0;
  while ((at = lower.find(word, at)) != std::string::npos) {
    bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
    std::size_t after = at + word.size();
    bool ends = after == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[after]));
    if (starts && ends) return true;
    at = after;
  }
  return false;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

TEST(QueryPlan, JobsListOnlyTheMatchingLinesOfEachRecording) {
  Folder folder;
  addSample(folder);
  folder.open();
  ScreenTextTable::Reading reading(folder.handle()->core().shared_from_this());
  reading.query = "invoice";
  reading.plan(std::nullopt);
  ASSERT_FALSE(reading.failure) << *reading.failure;
  std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> jobs;
  for (const auto& job : reading.jobs)
    jobs.emplace_back(job.segment, job.lines.value_or(std::vector<std::int64_t>{-1}));
  using Jobs = decltype(jobs);
  EXPECT_EQ(jobs, (Jobs{{11, {2}}, {12, {0}}, {14, {0}}}));

  reading.startAtLeast = 4000;  // only recording 14 starts that late
  reading.plan(std::nullopt);
  jobs.clear();
  for (const auto& job : reading.jobs)
    jobs.emplace_back(job.segment, job.lines.value_or(std::vector<std::int64_t>{-1}));
  EXPECT_EQ(jobs, (Jobs{{14, {0}}}));
}

// Recordings 100 … 100 + count − 1, one a minute apart; in each, line 1 and
// line 3 hold "needle", so a wrong recording-local offset shows.
void addNeedles(Folder& folder, int count) {
  for (int i = 0; i < count; ++i) {
    auto& recording = folder.add(sealedRecording(100 + i, 10000 + 60.0 * i, 4));
    for (int line = 0; line < 5; ++line) {
      std::string text = (line == 1 || line == 3) ? "a needle in " + std::to_string(i) : "hay " + std::to_string(line);
      recording.addLine(text).sightings = {{line % 4, 1, recorder::boxOf({0.1, 0.1 * line, 0.2, 0.02})}};
    }
  }
}

TEST(QueryPlan, TimeBoundedQueriesFindTheSameLinesByEitherPath) {
  Folder folder;
  addNeedles(folder, 40);
  AgentIndex& index = folder.open();
  struct Case {
    const char* fault;
    std::string from;
    std::function<bool(const ScreenTextRow&)> keep;  // besides holding "needle"
  };
  // 32 recordings in range are searched one by one, 33 across all parts, and
  // a prefix always across all parts.
  const double by32 = 10000 + 60.0 * 31 + 5, by33 = 10000 + 60.0 * 32 + 5, from35 = 10000 + 60.0 * 35;
  const Case cases[] = {
      {"32 in range: one by one", "screen_text('needle') WHERE start <= " + std::to_string(by32),
       [&](auto& r) { return r.start <= by32; }},
      {"33 in range: the general search", "screen_text('needle') WHERE start <= " + std::to_string(by33),
       [&](auto& r) { return r.start <= by33; }},
      {"a prefix with few in range", "screen_text('need*') WHERE start >= 10100 AND \"end\" <= 10300",
       [](auto& r) { return r.start >= 10100 && r.end <= 10300; }},
      {"few in range, lower bound only", "screen_text('needle') WHERE start >= " + std::to_string(from35),
       [&](auto& r) { return r.start >= from35; }},
  };
  for (const auto& c : cases) {
    Rows model = folder.modelRows([&](const ScreenTextRow& r) { return hasWord(r.text, "needle") && c.keep(r); });
    EXPECT_FALSE(model.empty()) << c.fault;
    EXPECT_EQ(tableRows(index, c.from), model) << c.fault;
  }
}

// Lines "common N"; "beta" is on exactly 2048 of them and "gamma" on 2049,
// spread over recordings 1, 3 and 4, with recording 2 without matches between.
void addCommonLines(Folder& folder) {
  int global = 0;
  for (int id : {1, 2, 3, 4}) {
    auto& recording = folder.add(sealedRecording(id, 1000.0 * id, 3));
    for (int line = 0; line < 700; ++line) {
      std::string text = "common " + std::to_string(line);
      if (id != 2) {
        if (global < 2048) text += " beta";
        if (global < 2049) text += " gamma";
        ++global;
      }
      recording.addLine(text).sightings = {{line % 3, 1, recorder::boxOf({0.1, 0.1, 0.2, 0.02})}};
    }
  }
}

TEST(QueryPlan, PlacesUpTo2048LinesThroughSegLinesAndMoreThroughTheNumbering) {
  Folder folder;
  addCommonLines(folder);
  AgentIndex& index = folder.open();

  Rows beta = tableRows(index, "screen_text('beta')");
  EXPECT_EQ(beta.size(), 2048u);
  EXPECT_EQ(beta, folder.modelRows([](auto& r) { return hasWord(r.text, "beta"); }));
  EXPECT_FALSE(index.core().searching()) << "2048 lines are placed without the numbering";

  Rows gamma = tableRows(index, "screen_text('gamma')");
  EXPECT_EQ(gamma.size(), 2049u);
  EXPECT_EQ(gamma, folder.modelRows([](auto& r) { return hasWord(r.text, "gamma"); }));
  EXPECT_TRUE(index.core().searching()) << "2049 lines are placed through the numbering";
}

// The rows of `from` on `folder`, less those of recording `left`.
Rows rowsWithout(Folder& folder, const std::string& from, std::int64_t left) {
  Rows rows = tableRows(folder.index(), from);
  std::erase_if(rows, [&](const ScreenTextRow& row) { return row.segment == left; });
  return rows;
}

// A seg_lines row whose numbers can't be (first + lines past 64 bits, a
// negative count) makes its recording not available on every path of the
// plan, like a damaged BLOB: none of its rows, every other recording's rows
// whole, no error. The sum first + lines once overflowed while placing found
// lines, which the sanitizer build reports and a plain build miscounted.
TEST(QueryPlan, ImpossiblePlacesLeaveTheirRecordingOut) {
  struct Case {
    std::string damage;  // of recording `left`
    std::int64_t left;
    void (*fill)(Folder&);
    std::vector<std::string> statements;
  };
  const std::vector<std::string> samplePaths = {
      "screen_text('invoice')",                                       // found lines placed one lookup a run
      "screen_text('invoice') WHERE segment_id = 12",                 // one recording's line range
      "screen_text('invoice') WHERE start >= 0 AND start <= 100000",  // few recordings, one by one
      "screen_text",                                                  // every place, without a query
      "screen_text WHERE segment_id = 12",
  };
  const Case cases[] = {
      {"lines = 9223372036854775807", 12, addSample, samplePaths},
      {"first = 9223372036854775806", 12, addSample, samplePaths},
      {"lines = -1", 12, addSample, samplePaths},
      {"lines = 9223372036854775807", 3, addCommonLines, {"screen_text('gamma')", "screen_text('beta')"}},
      // 33 recordings in range, one of them impossible: still more than a
      // search one by one takes, so none of the other 39 may be missed.
      {"lines = 9223372036854775807",
       105,
       [](Folder& folder) { addNeedles(folder, 40); },
       {"screen_text('needle') WHERE start >= 0", "screen_text('needle') WHERE start <= 11925"}},
  };
  for (const Case& c : cases) {
    Folder intact, damaged;
    c.fill(intact);
    c.fill(damaged);
    intact.open();
    damaged.store().write();
    std::string sql = "UPDATE seg_lines SET " + c.damage + " WHERE segment_id = " + std::to_string(c.left);
    ASSERT_EQ(sqlite3_exec(damaged.store().index().connection(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    damaged.open();
    for (const std::string& from : c.statements) {
      Rows rows = tableRows(damaged.index(), from);
      EXPECT_EQ(rows, rowsWithout(intact, from, c.left)) << sql << " / " << from;
      Outcome count = run(damaged.index().core().db(), "SELECT count(*) FROM " + from);
      ASSERT_FALSE(count.error) << *count.error;
      EXPECT_EQ(count.rows.at(0).at(0).integer, static_cast<std::int64_t>(rows.size())) << sql << " / " << from;
    }
  }
}

// A malformed expression fails the statement with the engine's message,
// whether the plan searched sealed lines or not.
TEST(QueryPlan, AMalformedExpressionFailsEveryPlanShape) {
  Folder folder;
  addSample(folder);
  AgentIndex& index = folder.open();
  Folder emptyFolder;
  AgentIndex& empty = emptyFolder.open();

  const std::string shapes[] = {
      "",                                        // the general search
      " AND segment_id = 11",                    // one recording's line range
      " AND segment_id = 99",                    // a recording the store doesn't have
      " AND start >= 9000",                      // no recording in range
      " AND start >= 1000 AND \"end\" <= 1010",  // few in range, one by one
      " AND start >= 1000 ORDER BY start DESC LIMIT 1",
  };
  const std::string expressions[] = {"AND", "\"unbalanced", "a OR", "(a", "NEAR(a b,"};
  for (const auto& expression : expressions) {
    std::string message = engineMessage(expression);
    ASSERT_FALSE(message.empty()) << expression;
    for (const auto& shape : shapes) {
      std::string sql = "SELECT segment_id FROM screen_text WHERE query = " + quoted(expression) + shape;
      EXPECT_EQ(run(index.core().db(), sql).error.value_or("no error"), message) << sql;
      EXPECT_EQ(run(empty.core().db(), sql).error.value_or("no error"), message) << "an empty index: " << sql;
    }
  }
  // A NEAR group too costly to test is refused before any search, on every shape.
  std::string near = "NEAR(";
  for (int k = 0; k < 65; ++k) near += "a ";
  near += ")";
  for (const auto& shape : shapes) {
    std::string sql = "SELECT segment_id FROM screen_text WHERE query = '" + near + "'" + shape;
    EXPECT_EQ(run(index.core().db(), sql).error.value_or("no error"), passages::refusal(near).value_or("none")) << sql;
  }
  // SQL NULL is the empty expression, which the engine refuses too.
  EXPECT_EQ(run(index.core().db(), "SELECT * FROM screen_text WHERE query = NULL").error.value_or("no error"),
            engineMessage(""));
  EXPECT_FALSE(run(index.core().db(), "SELECT * FROM screen_text('invoice') WHERE segment_id = 99").error)
      << "a well-formed expression over nothing is no error";
}

}  // namespace
}  // namespace screen_text_test
