// Full-text search through screen_text held to an oracle: over a sealed
// store whose lines are partly indexed in passages, the rows an expression
// gives are the sightings of exactly the lines whose text alone matches it in
// a plain full-text table, in every plan shape (no other constraint, one
// recording, time bounds that hold few or more than 32 recordings, the
// table-valued form, first rows by start with a limit). Lines end in a filler
// word no expression names, so a phrase can run from one line into the next
// only in the one passage built for it; there the lines it spans are the
// answer. A malformed expression fails with the engine's own message in every
// shape, also at the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Ask.h"
#include "LineOracle.h"
#include "Random.h"
#include "Store.h"
#include "support/OracleExpressions.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace end_to_end {
namespace {

using testing_support::kCrossingExpressions;
using testing_support::kOracleExpressions;

const char* const kMalformed[] = {
    "",  "alpha AND",           "(alpha",    "alpha)",     "\"alpha", "NEAR(alpha beta", "nosuch:alpha", "AND", "*",
    "^", "NEAR(alpha beta, x)", "NOT alpha", "alpha-beta", ".",       "alpha OR",
};

constexpr int kRecordings = 40;
constexpr std::int64_t kFirstId = 100;
constexpr std::int64_t kCrossingId = 200;

double startOf(int r) { return 1000.0 + 100.0 * r + (r % 7 == 3 ? -95.0 : 0.0); }  // some overlap the one before

struct Shape {
  std::string name;
  std::string rest;                        // after "FROM screen_text", with ?1 the expression
  std::vector<AgentIndex::Argument> more;  // ?2 and on
  std::function<bool(const TextRow&)> keep;
  std::size_t limit = 0;  // ordered by start, at most this many (0: all, any order)
  bool newest = true;     // with a limit: descending
};

class FullTextOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::Store::Options options;
    options.index.partSize = 8;
    recorder::Store store(folder_.path(), options);
    recorder::Random random(20240611);
    const char* vocabulary[] = {"alpha",    "beta", "Beta", "gamma",  "delta",         "epsilon",
                                "alphabet", "café", "cafe", "Zürich", "zu\xCC\x88rich"};
    for (int r = 0; r < kRecordings; ++r) {
      auto& recording = store.addSealed(kFirstId + r);
      for (int f = 0; f < 10; ++f) recording.addFrame(startOf(r) + f);
      std::size_t lines = 2 + random.below(9);
      std::size_t passageLeft = 0;
      for (std::size_t i = 0; i < lines; ++i) {
        std::string text;
        for (std::size_t w = 0, words = 1 + random.below(4); w < words; ++w)
          text += std::string(vocabulary[random.below(std::size(vocabulary))]) + " ";
        text += "x" + std::to_string(random.below(3));
        bool readsOn = passageLeft > 0;
        if (passageLeft > 0) --passageLeft;
        else if (random.chance(0.5)) passageLeft = 1 + random.below(4);
        addLine(recording, text, readsOn, random);
      }
    }
    auto& crossing = store.addSealed(kCrossingId);
    for (int f = 0; f < 10; ++f) crossing.addFrame(9000.0 + f);
    const recorder::Box box = recorder::boxOf({0.1, 0.1, 0.2, 0.02});
    crossing.addLine("one two alpha").sightings = {{0, 3, box}};
    crossing.addLine("beta gamma x1", true).sightings = {{1, 3, box}};
    crossing.addLine("delta", true).sightings = {{2, 3, box}};
    crossingLines_ = {{kCrossingId, 0}, {kCrossingId, 1}};
    store.write();

    std::vector<std::int64_t> ids = {kCrossingId};
    for (int r = 0; r < kRecordings; ++r) ids.push_back(kFirstId + r);
    for (std::int64_t id : ids) {
      const recorder::Recording& recording = store.recording(id);
      for (std::size_t i = 0; i < recording.lines.size(); ++i) {
        std::int64_t key = static_cast<std::int64_t>(lineOf_.size()) + 1;
        lineOf_[key] = {id, static_cast<std::int64_t>(i)};
        oracle_.add(key, recording.lines[i].text);
      }
      for (const auto& row : recorder::screenTextRows(recording)) {
        recorder::Box box = recorder::boxOf({row.x, row.y, row.w, row.h});
        rows_.push_back(
            {row.segment, row.line, row.sighting, row.start, row.end, row.text, box.x, box.y, box.w, box.h});
      }
    }
    index_ = openFolder(folder_.path());
  }

  // One line in every ten has no sighting, as a recorder keeps lines whose
  // sightings it dropped; the others have one or two within the frames, in
  // run order.
  static void addLine(recorder::Recording& recording, const std::string& text, bool readsOn, recorder::Random& random) {
    auto& line = recording.addLine(text, readsOn);
    if (random.chance(0.1)) return;
    for (auto n = 1 + random.below(2); n > 0; --n) {
      auto f0 = static_cast<std::int64_t>(random.below(10));
      auto frames = 1 + static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(10 - f0)));
      line.sightings.push_back({f0, frames, recorder::boxOf({0.8 * random.unit(), 0.9 * random.unit(), 0.2, 0.02})});
    }
    std::stable_sort(line.sightings.begin(), line.sightings.end(), [](auto& a, auto& b) { return a.f0 < b.f0; });
  }

  // The rows an expression must give: the sightings of the lines the oracle
  // matches, plus the crossing passage's lines where the phrase crosses.
  std::vector<TextRow> expectedRows(const std::string& expression) {
    auto matches = oracle_.match(expression);
    EXPECT_FALSE(matches.error) << expression << ": " << matches.error.value_or("");
    std::set<std::pair<std::int64_t, std::int64_t>> lines;
    for (std::int64_t key : matches.keys) lines.insert(lineOf_.at(key));
    if (kCrossingExpressions.count(expression)) lines.insert(crossingLines_.begin(), crossingLines_.end());
    std::vector<TextRow> rows;
    for (const TextRow& row : rows_)
      if (lines.count({row.segment, row.line})) rows.push_back(row);
    return rows;
  }

  std::vector<Shape> shapes() const {
    auto all = [](const TextRow&) { return true; };
    auto window = [](double from, double to) {
      return [=](const TextRow& r) { return r.start >= from && r.end <= to; };
    };
    const double fewFrom = startOf(5) + 4, fewTo = startOf(8) + 3;  // cuts into recordings at both ends
    const double manyFrom = startOf(2) + 5, manyTo = startOf(39) + 9;
    return {
        {"no other constraint", "WHERE query = ?1", {}, all},
        {"one recording",
         "WHERE query = ?1 AND segment_id = ?2",
         {kFirstId + 6},
         [](auto& r) { return r.segment == kFirstId + 6; }},
        {"the crossing recording",
         "WHERE segment_id = ?2 AND query = ?1",
         {kCrossingId},
         [](auto& r) { return r.segment == kCrossingId; }},
        {"a recording that isn't there", "WHERE query = ?1 AND segment_id = 999", {}, [](auto&) { return false; }},
        {"few recordings in time",
         "WHERE query = ?1 AND start >= ?2 AND \"end\" <= ?3",
         {fewFrom, fewTo},
         window(fewFrom, fewTo)},
        {"few recordings overlapping",
         "WHERE query = ?1 AND start <= ?3 AND \"end\" >= ?2",
         {fewFrom, fewTo},
         [=](auto& r) { return r.start <= fewTo && r.end >= fewFrom; }},
        {"more than 32 recordings in time",
         "WHERE query = ?1 AND start >= ?2 AND \"end\" <= ?3",
         {manyFrom, manyTo},
         window(manyFrom, manyTo)},
        {"no recording in time",
         "WHERE query = ?1 AND start >= 50000 AND \"end\" <= 60000",
         {},
         [](auto&) { return false; }},
        {"as a table-valued function", "(?1)", {}, all},
        {"newest first", "WHERE query = ?1 ORDER BY start DESC LIMIT 7", {}, all, 7},
        {"oldest first", "WHERE query = ?1 ORDER BY start LIMIT 6", {}, all, 6, false},
        {"newest first in time",
         "WHERE query = ?1 AND \"end\" <= ?2 ORDER BY start DESC LIMIT 5",
         {fewTo},
         [=](auto& r) { return r.end <= fewTo; },
         5},
    };
  }

  TextRows rowsOf(const Shape& shape, const std::string& expression) {
    std::vector<AgentIndex::Argument> arguments = {expression};
    arguments.insert(arguments.end(), shape.more.begin(), shape.more.end());
    return textRows(*index_, shape.rest, arguments);
  }

  testing_support::TempFolder folder_;
  LineOracle oracle_;
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> lineOf_;  // oracle key -> (recording, line)
  std::vector<TextRow> rows_;                                             // every sighting of the store
  std::vector<std::pair<std::int64_t, std::int64_t>> crossingLines_;
  std::shared_ptr<AgentIndex> index_;
};

// The first rows by start: their starts are the expected ones (rows with
// equal starts may come in any order) and each is a row that matches.
void expectFirstByStart(const std::vector<TextRow>& got, std::vector<TextRow> expected, const Shape& shape,
                        const std::string& what) {
  std::stable_sort(expected.begin(), expected.end(),
                   [&](auto& a, auto& b) { return shape.newest ? a.start > b.start : a.start < b.start; });
  std::vector<double> starts, expectedStarts;
  for (const auto& row : got) {
    starts.push_back(row.start);
    EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end())
        << what << ": a row that doesn't match: " << ::testing::PrintToString(row);
  }
  for (std::size_t i = 0; i < std::min(shape.limit, expected.size()); ++i) expectedStarts.push_back(expected[i].start);
  EXPECT_EQ(starts, expectedStarts) << what;
}

TEST_F(FullTextOracle, EveryPlanShapeGivesTheLinesThatMatchAlone) {
  ASSERT_TRUE(index_);
  Reply parts = ask(*index_, "SELECT count(*) FROM parts");
  ASSERT_EQ(parts.answer.rows.size(), 1u);
  ASSERT_GT(std::stoi(parts.answer.rows[0][0].value_or("0")), 3) << "the recordings must lie in several parts";
  for (const Shape& shape : shapes()) {
    std::size_t answered = 0;
    for (const std::string expression : kOracleExpressions) {
      const std::string what = shape.name + ", " + expression;
      std::vector<TextRow> expected;
      for (const TextRow& row : expectedRows(expression))
        if (shape.keep(row)) expected.push_back(row);
      TextRows got = rowsOf(shape, expression);
      ASSERT_FALSE(got.failure) << what << ": " << *got.failure;
      answered += !got.rows.empty();
      if (shape.limit > 0) {
        expectFirstByStart(got.rows, expected, shape, what);
        continue;
      }
      std::sort(got.rows.begin(), got.rows.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got.rows, expected) << what;
    }
    if (shape.name.find("no recording") == std::string::npos && shape.name.find("isn't there") == std::string::npos) {
      EXPECT_GT(answered, std::size(kOracleExpressions) / 3)
          << shape.name << ": too few expressions match to show much";
    }
  }
}

TEST_F(FullTextOracle, TheCrossingPassageIsFoundInEveryShapeThatHoldsIt) {
  ASSERT_TRUE(index_);
  TextRows rows = textRows(*index_, "WHERE query = '\"alpha beta\"' AND segment_id = 200");
  std::set<std::int64_t> lines;
  for (const auto& row : rows.rows) lines.insert(row.line);
  EXPECT_EQ(lines, (std::set<std::int64_t>{0, 1})) << "\"alpha beta\" runs from line 0 into line 1";
  EXPECT_TRUE(textRows(*index_, "WHERE query = 'alpha beta' AND segment_id = 200").rows.empty())
      << "two words on two lines are no match";
}

TEST_F(FullTextOracle, AMalformedExpressionFailsWithTheEnginesMessageInEveryShape) {
  ASSERT_TRUE(index_);
  for (const Shape& shape : shapes()) {
    for (const std::string expression : kMalformed) {
      auto matches = oracle_.match(expression);
      ASSERT_TRUE(matches.error) << "\"" << expression << "\" is well formed";
      TextRows got = rowsOf(shape, expression);
      EXPECT_EQ(got.failure, "SQL error: " + *matches.error) << shape.name << ", \"" << expression << "\"";
      EXPECT_TRUE(got.rows.empty());
    }
  }
}

// The same at the console, one malformed expression per shape: status 1, the
// message alone on standard error, nothing on standard output.
TEST_F(FullTextOracle, TheConsolePrintsTheEnginesMessage) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  auto literal = [](const AgentIndex::Argument& argument) {
    if (auto* real = std::get_if<double>(&argument)) return std::to_string(*real);
    if (auto* integer = std::get_if<std::int64_t>(&argument)) return std::to_string(*integer);
    return std::string("NULL");
  };
  std::size_t next = 0;
  for (const Shape& shape : shapes()) {
    const std::string expression = kMalformed[next++ % std::size(kMalformed)];
    std::string statement = "SELECT segment_id, start, text FROM screen_text " + shape.rest;
    for (std::size_t i = shape.more.size(); i > 0; --i) {
      std::string mark = "?" + std::to_string(i + 1);
      statement.replace(statement.find(mark), mark.size(), literal(shape.more[i - 1]));
    }
    statement.replace(statement.find("?1"), 2, quoted(expression));
    auto outcome =
        testing_support::runProgram(testing_support::queryProgram(), {"--storage", folder_.str(), "--sql", statement});
    EXPECT_EQ(outcome.status, 1) << statement;
    EXPECT_EQ(outcome.err, "SQL error: " + oracle_.match(expression).error.value_or("?") + "\n") << statement;
    EXPECT_EQ(outcome.out, "") << statement;
  }
}

}  // namespace
}  // namespace end_to_end
