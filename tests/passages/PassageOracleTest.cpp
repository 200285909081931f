// The passage lines of many expressions compared with what the engine says
// when every line is a document of its own. Lines end in a filler word that
// no expression names, so no phrase of the expressions can cross a line
// except in the one passage built for that; there, the crossing rule adds
// the lines the phrase spans.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "passages/PassageIndex.h"
#include "support/OracleExpressions.h"

namespace passage_tests {
namespace {

using Lines = std::vector<std::int64_t>;

class PassageOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    index.store->exec("CREATE VIRTUAL TABLE line_oracle USING fts5(text, tokenize='unicode61 remove_diacritics 2')");
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* vocabulary[] = {"alpha", "beta", "Beta", "gamma", "delta", "epsilon", "alphabet", "café", "cafe"};
    std::int64_t first = 100;
    for (int r = 0; r < 40; ++r) {
      Recorded recording{first, {}, {}, r % 7 == 3};
      std::size_t lines = 2 + pick(9);
      for (std::size_t i = 0; i < lines; ++i) {
        std::string line;
        for (std::size_t w = 0, words = 1 + pick(4); w < words; ++w) line += std::string(vocabulary[pick(9)]) + " ";
        recording.lines.push_back(line + "x" + std::to_string(pick(3)));
      }
      for (std::size_t i = pick(2); i + 1 < lines;) {
        std::size_t count = std::min(lines - i, 2 + pick(4));
        recording.passages.emplace_back(i, count);
        i += count + pick(2);
      }
      addWithOracle(recording);
      first += static_cast<std::int64_t>(lines) + static_cast<std::int64_t>(pick(40000));
    }
    // The one place where a phrase crosses a line.
    addWithOracle(Recorded{first + 10, {"one two alpha", "beta gamma x1", "delta"}, {{0, 3}}});
    crossing = {first + 10, first + 11};
  }

  void addWithOracle(const Recorded& recording) {
    index.add(recording);
    for (const auto& [start, count] : recording.passages) {
      for (std::size_t k = start; k < start + count; ++k) {
        auto insert = index.store->prepared("INSERT INTO line_oracle(rowid, text) VALUES (?1, ?2)");
        insert.bind(1, recording.first + static_cast<std::int64_t>(k)).bindText(2, recording.lines[k]);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
      }
    }
  }

  Lines oracle(const std::string& expression) {
    auto rows = index.store->prepared("SELECT rowid FROM line_oracle WHERE line_oracle MATCH ?1 ORDER BY rowid");
    rows.bindText(1, expression);
    Lines lines;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) lines.push_back(rows.int64(0));
    EXPECT_EQ(rc, SQLITE_DONE) << expression << ": " << sql::errorMessage(index.store->db);
    return lines;
  }

  PassageIndex index;
  Lines crossing;
};

TEST_F(PassageOracle, LinesMatchEachLineAlone) {
  for (const std::string expression : testing_support::kOracleExpressions) {
    Lines expected = oracle(expression);
    // Lines a phrase crosses into count as lines of the phrase.
    if (testing_support::kCrossingExpressions.count(expression)) {
      std::set<std::int64_t> with(expected.begin(), expected.end());
      with.insert(crossing.begin(), crossing.end());
      expected.assign(with.begin(), with.end());
    }
    auto lines = index.lines(expression);
    ASSERT_TRUE(lines.ok()) << expression << ": " << lines.error();
    EXPECT_EQ(lines.value(), expected) << expression;
  }
}

}  // namespace
}  // namespace passage_tests
