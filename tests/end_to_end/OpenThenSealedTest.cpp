// One recording read while it is open and again once the recorder has sealed
// it must look the same to the agent: the same screen_text rows (line,
// sighting, times, text; boxes after the rounding sealing applies) and the
// same lines for every full-text expression, which are also the lines whose
// text alone matches it. A malformed expression fails with the engine's
// message either way. The sealed reading is made twice: by a fresh run, and
// by the handle that read the recordings open, which must notice the seal.
// The frames table lists every frame once, before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Ask.h"
#include "LineOracle.h"
#include "Random.h"
#include "Store.h"
#include "Synthetic.h"
#include "support/TempFolder.h"

namespace end_to_end {
namespace {

// Expressions without quoted phrases of several words: such a phrase may run
// from one line of a sealed passage into the next, which only the sealed form
// can see.
const char* const kExpressions[] = {
    "invoice",
    "Invoice",
    "the",
    "meeting",
    "résumé",
    "resume",
    "cafe",
    "Zurich",
    "twin",
    "inv*",
    "re*",
    "sta*",
    "\"invoice\"*",
    "the report",
    "team meeting",
    "invoice AND the",
    "the of and to",
    "meeting OR invoice",
    "budget OR review OR deadline",
    "invoice OR the report",
    "the NOT report",
    "project NOT team",
    "the of NOT and",
    "the NOT of NOT and",
    "invoice NOT twin",
    "^the",
    "^File",
    "^Subject",
    "^the report",
    "^inv*",
    "^twin OR ^invoice",
    "NEAR(the report)",
    "NEAR(project team, 3)",
    "NEAR(the of and, 2)",
    "NEAR(the of, 0) OR invoice",
    "text:invoice",
    "{text}: meeting",
    "text: (report OR budget)",
    "- text : the",
    "(invoice OR budget) AND the",
    "(meeting OR call) NOT (team OR week)",
    "(the OR of) AND (report OR data)",
    "File Edit",
    "hi ok",
    "zzqqy",
    "the zzqqy",
};

const char* const kMalformed[] = {
    "",
    "   ",
    "invoice AND",
    "(invoice",
    "invoice)",
    "\"invoice",
    "NEAR(invoice report",
    "nosuch:invoice",
    "AND",
    "*",
    "^",
    "NEAR(invoice report, x)",
    "NOT invoice",
    "invoice-report",
    ".",
    "(the OR of) (report OR data)",
};

// The frame-level oddities synthetic content lacks, spread by `seed`: the
// fast flag changing for stretches, long pauses the recorder joins over
// (link 2) or cuts (link 1), frames whose text was not read or read empty,
// blank texts, boxes repeated at their own place, and texts that differ only
// by the spaces around them.
recorder::Recording roughened(recorder::Recording open, std::uint64_t seed) {
  recorder::Random random(seed, 77);
  bool fast = false;
  double shift = 0;
  for (recorder::Frame& frame : open.frames) {
    if (random.chance(0.05)) fast = !fast;
    frame.fast = fast;
    if (random.chance(0.04)) {
      shift += 40;
      frame.link = 2;
    } else if (random.chance(0.02)) {
      shift += 30;
    } else if (random.chance(0.03)) {
      frame.link = 1;
    }
    frame.time += shift;
    if (!frame.boxes) continue;
    if (random.chance(0.03)) {
      frame.boxes.reset();
      continue;
    }
    if (random.chance(0.03)) {
      frame.boxes->clear();
      continue;
    }
    auto& boxes = *frame.boxes;
    if (!boxes.empty() && random.chance(0.2)) {
      recorder::TextBox twin = boxes[random.below(boxes.size())];
      boxes.push_back(twin);
    }
    if (random.chance(0.1)) boxes.push_back({random.chance(0.5) ? " \t " : "", {0.5, 0.5, 0.1, 0.02}});
    if (!boxes.empty() && random.chance(0.1)) {
      auto& spaced = boxes[random.below(boxes.size())];
      spaced.text = "  " + spaced.text + "\t";
    }
  }
  return open;
}

// Each odd case once, at a known place.
recorder::Recording handMade(std::int64_t id, double start) {
  recorder::Recording r;
  r.id = id;
  r.sealed = false;
  const recorder::Rect title{0.1, 0.05, 0.3, 0.02}, twin{0.1, 0.3, 0.2, 0.02}, note{0.4, 0.6, 0.3, 0.04};
  auto frame = [&](double at, std::vector<recorder::TextBox> boxes) -> recorder::Frame& {
    auto& f = r.addFrame(start + at);
    f.boxes = std::move(boxes);
    return f;
  };
  frame(0, {{"Quarterly invoice", title}, {"", twin}, {"   ", note}});
  frame(1, {{"Quarterly invoice", title}, {"Twin report", twin}, {"Twin report", twin}});
  frame(2, {{"  Quarterly invoice ", title}, {"Twin report", twin}});  // one box continues both twins
  r.addFrame(start + 3);                                               // no text read
  frame(4, {{"Quarterly invoice", title}, {"Tab\tseparated invoice", note}});
  frame(34, {{"Quarterly invoice", title}, {"Say \"hi\" \\ ok", note}});  // after a pause of 30
  frame(134, {{"Quarterly invoice", title}}).link = 2;                    // joined over a pause of 100
  frame(234, {{"Quarterly invoice", title}}).link = 2;
  r.frames.back().fast = true;  // but the fast flag changed
  frame(235, {});               // read, nothing found
  frame(236, {{"Quarterly invoice", title}, {"Two\nlines of résumé", note}}).fast = true;
  r.addFrame(start + 237).link = 1;  // a cut on a frame without text
  frame(238, {{"Quarterly invoice", title}}).fast = true;
  return r;
}

// Everything one handle answers for the statements compared, keyed by a
// name for the statement, rows sorted by recording and sighting unless the
// statement orders them.
using Answers = std::map<std::string, TextRows>;

Answers readEverything(AgentIndex& index, const std::vector<std::int64_t>& ids, double from, double to) {
  Answers answers;
  auto keep = [&](const std::string& name, TextRows rows) {
    std::sort(rows.rows.begin(), rows.rows.end());
    answers[name] = std::move(rows);
  };
  // Ordered scans keep their order: rows of equal start may come either way,
  // so only the starts are kept.
  auto keepStarts = [&](const std::string& name, const TextRows& rows) {
    TextRows starts{{}, rows.failure};
    for (const TextRow& row : rows.rows) starts.rows.push_back({.start = row.start});
    answers[name] = std::move(starts);
  };
  keep("every row", textRows(index, ""));
  keepStarts("newest first", textRows(index, "ORDER BY start DESC LIMIT 40"));
  keepStarts("oldest first in a time window", textRows(index, "WHERE \"end\" >= ?1 ORDER BY start LIMIT 40", {from}));
  for (std::int64_t id : ids)
    keep("segment_id = " + std::to_string(id), textRows(index, "WHERE segment_id = ?1", {id}));
  keep("a time window", textRows(index, "WHERE start >= ?1 AND \"end\" <= ?2", {from, to}));
  std::vector<std::string> expressions(std::begin(kExpressions), std::end(kExpressions));
  expressions.insert(expressions.end(), std::begin(kMalformed), std::end(kMalformed));
  for (const std::string& e : expressions) {
    keep("query " + e, textRows(index, "WHERE query = ?1", {e}));
    keep("query in a time window " + e,
         textRows(index, "WHERE query = ?1 AND start >= ?2 AND \"end\" <= ?3", {e, from, to}));
    keep("query in one recording " + e, textRows(index, "WHERE query = ?1 AND segment_id = ?2", {e, ids.front()}));
    keepStarts("query newest first " + e, textRows(index, "WHERE query = ?1 ORDER BY start DESC LIMIT 12", {e}));
  }
  return answers;
}

void expectSameAnswers(const Answers& open, const Answers& sealed, const std::string& how) {
  for (const auto& [name, rows] : open) {
    const TextRows& other = sealed.at(name);
    EXPECT_EQ(rows.failure, other.failure) << how << ": " << name;
    if (rows.rows == other.rows) continue;
    ADD_FAILURE() << how << ": " << name << " gives " << rows.rows.size() << " rows open, " << other.rows.size()
                  << " sealed";
    std::vector<TextRow> onlyOpen, onlySealed;
    std::set_difference(rows.rows.begin(), rows.rows.end(), other.rows.begin(), other.rows.end(),
                        std::back_inserter(onlyOpen));
    std::set_difference(other.rows.begin(), other.rows.end(), rows.rows.begin(), rows.rows.end(),
                        std::back_inserter(onlySealed));
    if (!onlyOpen.empty()) ADD_FAILURE() << "first row only open: " << ::testing::PrintToString(onlyOpen.front());
    if (!onlySealed.empty()) ADD_FAILURE() << "first row only sealed: " << ::testing::PrintToString(onlySealed.front());
  }
}

// The open answers against the lines taken one by one: every expression's
// rows are the rows of exactly the lines the oracle matches, and a malformed
// expression fails with "SQL error: " and the engine's message.
void expectOracleAnswers(const Answers& open) {
  const auto& all = open.at("every row").rows;
  LineOracle oracle;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> keyOf;
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> lineOf;
  for (const TextRow& row : all) {
    auto [at, added] = keyOf.try_emplace({row.segment, row.line}, static_cast<std::int64_t>(keyOf.size()) + 1);
    if (!added) continue;
    lineOf[at->second] = at->first;
    oracle.add(at->second, row.text);
  }
  int matched = 0;
  for (const std::string e : kExpressions) {
    auto matches = oracle.match(e);
    ASSERT_FALSE(matches.error) << e << ": " << *matches.error;
    std::set<std::pair<std::int64_t, std::int64_t>> lines;
    for (std::int64_t key : matches.keys) lines.insert(lineOf[key]);
    std::vector<TextRow> expected;
    for (const TextRow& row : all)
      if (lines.count({row.segment, row.line})) expected.push_back(row);
    EXPECT_EQ(open.at("query " + e).rows, expected) << e;
    matched += !expected.empty();
  }
  EXPECT_GT(matched, 30) << "most expressions must match something, or the comparison shows little";
  for (const std::string e : kMalformed) {
    auto matches = oracle.match(e);
    ASSERT_TRUE(matches.error) << "\"" << e << "\" is well formed";
    EXPECT_EQ(open.at("query " + e).failure, "SQL error: " + *matches.error) << e;
  }
}

struct Case {
  std::uint64_t seed;
  bool sealedNeighbour;  // a sealed recording in the store from the start
};

class OpenThenSealed : public ::testing::TestWithParam<Case> {};

TEST_P(OpenThenSealed, RowsAndMatchesStayTheSame) {
  const Case c = GetParam();
  testing_support::TempFolder folder;
  recorder::Store::Options options;
  options.index.partSize = 2;  // the sealed recordings land in several parts
  recorder::Store store(folder.path(), options);
  recorder::Synthetic synthetic(c.seed, {.screens = 16});
  if (c.sealedNeighbour) store.add(synthetic.recording(1, 10'000, true));
  const std::vector<std::int64_t> ids = {10, 11, 12, 13};
  store.add(roughened(synthetic.recording(10, 20'000, false), c.seed));
  store.add(synthetic.recording(11, 20'400, false));  // overlaps 10 in time
  store.add(handMade(12, 21'000));
  store.add(roughened(synthetic.recording(13, 30'000, false), c.seed + 1));
  store.write();
  const double from = 20'300, to = 21'100;

  auto reader = openFolder(folder.path());
  ASSERT_TRUE(reader);
  const std::string framesSql =
      "SELECT segment_id, frame_index, time, context_id, win_w, display_id FROM frames ORDER BY segment_id, "
      "frame_index";
  const auto frames = ask(*reader, framesSql).answer.rows;
  ASSERT_FALSE(frames.empty());
  const Answers open = readEverything(*reader, ids, from, to);
  ASSERT_GT(open.at("every row").rows.size(), 500u);
  ASSERT_FALSE(open.at("a time window").rows.empty());
  expectOracleAnswers(open);

  store.seal(10);
  store.seal(11, /*keepRecent=*/true);  // still in the recent database, read from the index alone
  store.seal(12);
  store.seal(13);
  auto fresh = openFolder(folder.path());
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->core().openRecordings().list().empty());
  expectSameAnswers(open, readEverything(*fresh, ids, from, to), "a fresh run");
  expectSameAnswers(open, readEverything(*reader, ids, from, to), "the handle that read them open");
  EXPECT_TRUE(ask(*fresh, framesSql).answer.rows == frames) << "every frame once, as before the seal";
  EXPECT_TRUE(ask(*reader, framesSql).answer.rows == frames) << "every frame once, as before the seal";
}

// The comparison above holds even if open and sealed placement were wrong
// alike; the hand-made recording's rows, worked out from its frames, pin them.
TEST(OpenThenSealedByHand, TheOddFramesGiveTheSightingsTheyShould) {
  struct Expected {
    std::int64_t line, sighting;
    double start, end;
    std::string text;
  };
  const Expected expected[] = {
      {0, 0, 0, 4, "Quarterly invoice"},      // frame 3 without text inside; the spaced spelling continues it
      {0, 1, 34, 134, "Quarterly invoice"},   // a new one after the pause of 30, joined over the pause of 100
      {0, 2, 234, 234, "Quarterly invoice"},  // the fast flag changed
      {0, 3, 236, 236, "Quarterly invoice"},  // the frame before was read empty
      {0, 4, 238, 238, "Quarterly invoice"},  // the cut on the frame without text
      {1, 5, 1, 2, "Twin report"},            // the twins of frame 1 merged into one
      {2, 6, 4, 4, "Tab\tseparated invoice"},
      {3, 7, 34, 34, "Say \"hi\" \\ ok"},
      {4, 8, 236, 236, "Two\nlines of résumé"},
  };
  testing_support::TempFolder folder;
  recorder::Store store(folder.path());
  store.add(handMade(12, 21'000));
  store.write();
  for (bool sealed : {false, true}) {
    if (sealed) store.seal(12);
    auto index = openFolder(folder.path());
    ASSERT_TRUE(index);
    TextRows got = textRows(*index, "WHERE segment_id = 12 ORDER BY rowid");
    ASSERT_FALSE(got.failure) << *got.failure;
    ASSERT_EQ(got.rows.size(), std::size(expected)) << (sealed ? "sealed" : "open");
    for (std::size_t i = 0; i < got.rows.size(); ++i) {
      const TextRow& row = got.rows[i];
      const Expected& e = expected[i];
      EXPECT_EQ(std::tie(row.line, row.sighting, row.start, row.end, row.text),
                std::make_tuple(e.line, e.sighting, e.start + 21'000, e.end + 21'000, e.text))
          << (sealed ? "sealed" : "open") << ", row " << i;
    }
  }
}

// Words the full-text engine makes of characters that are neither letters
// nor numbers (emoji, private-use characters) match sealed lines; they must
// match the same lines while the recording is open. Known fault, failing
// until it is fixed in src/screen_text: the word filter of open recordings
// makes no requirement of such a word and drops it, so the expression
// matches no open line, and an OR with it only the other branch's lines.
TEST(OpenThenSealedByHand, WordsOfSymbolsMatchTheSameLines) {
  const std::vector<std::string> texts = {"Thanks \xF0\x9F\x99\x82", "\xEE\x80\x80 private mark", "plain words"};
  const char* const expressions[] = {
      "\xF0\x9F\x99\x82",        "\xEE\x80\x80",      "\xF0\x9F\x99\x82 OR plain",    "plain OR \xEE\x80\x80",
      "Thanks \xF0\x9F\x99\x82", "\xF0\x9F\x99\x82*", "NEAR(\xF0\x9F\x99\x82 plain)", "plain NOT \xF0\x9F\x99\x82",
  };
  testing_support::TempFolder folder;
  recorder::Store store(folder.path());
  auto& open = store.addOpen(12);
  for (double t : {100.0, 101.0}) {
    auto& frame = open.addFrame(t);
    frame.boxes.emplace();
    for (std::size_t i = 0; i < texts.size(); ++i) frame.boxes->push_back({texts[i], {0.1, 0.1 + 0.05 * i, 0.3, 0.02}});
  }
  store.write();
  LineOracle oracle;
  for (std::size_t i = 0; i < texts.size(); ++i) oracle.add(static_cast<std::int64_t>(i), texts[i]);
  for (bool sealed : {false, true}) {
    if (sealed) store.seal(12);
    auto index = openFolder(folder.path());
    ASSERT_TRUE(index);
    for (const std::string e : expressions) {
      TextRows got = textRows(*index, "WHERE query = ?1", {e});
      ASSERT_FALSE(got.failure) << e << ": " << *got.failure;
      std::vector<std::int64_t> lines;
      for (const TextRow& row : got.rows) lines.push_back(row.line);
      EXPECT_EQ(lines, oracle.match(e).keys)
          << "SELECT line FROM screen_text WHERE query = '" << e << "' over the recording "
          << (sealed ? "sealed" : "open: the word filter of open recordings drops lines the expression matches");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, OpenThenSealed, ::testing::Values(Case{1, true}, Case{2, false}, Case{3, true}),
                         [](const auto& info) {
                           return "seed" + std::to_string(info.param.seed) +
                                  (info.param.sealedNeighbour ? "WithSealed" : "Alone");
                         });

}  // namespace
}  // namespace end_to_end
