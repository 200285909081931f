// The recorder keeps appending frames to an open recording (WAL mode) while
// the agent runs statement after statement, and at last seals it: every run
// of KestrinQuery answers (never "database is locked"), what it counts never
// goes down, not even across the seal, and once the recorder has stopped, a
// run sees every frame it wrote. A handle that stays open meanwhile, as
// within one long statement, follows along too.
//
// And the recorder holding the index's lock, briefly or for long, between
// seals: every run answers exactly as before or after a seal, or is refused
// as busy; none answers from part of the files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Ask.h"
#include "IndexWriter.h"
#include "RecentWriter.h"
#include "Sealing.h"
#include "Store.h"
#include "base/Sqlite.h"
#include "support/LockHolder.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace end_to_end {
namespace {

constexpr std::int64_t kLive = 2;
constexpr int kFirstFrames = 10;  // written before the recorder goes on

// Frame k of the live recording: a title that stays put and one new line,
// every fifth with "invoice"; every seventh frame has no text read yet. So
// each text frame adds exactly one sighting and none ever merge.
recorder::Frame liveFrame(std::int64_t k, const std::string& line) {
  recorder::Frame frame;
  frame.time = 5000.0 + static_cast<double>(k);
  frame.stamp = k + 1;
  frame.boxes = std::vector<recorder::TextBox>{
      {"Live session", {0.1, 0.02, 0.3, 0.02}},
      {line, {0.1, 0.1 + 0.025 * static_cast<double>(k % 30), 0.4, 0.02}},
  };
  return frame;
}

recorder::Frame liveFrame(std::int64_t k) {
  recorder::Frame frame = liveFrame(k, "entry " + std::to_string(k) + (k % 5 == 0 ? " invoice" : ""));
  if (k % 7 == 3) frame.boxes.reset();
  return frame;
}

// Frames written in all when the last frame is `count` - 1, and how many of
// them have text.
std::int64_t textFramesOf(std::int64_t count) {
  std::int64_t text = 1;  // the last
  for (std::int64_t k = 0; k + 1 < count; ++k) text += liveFrame(k).boxes ? 1 : 0;
  return text;
}

// The recorder in a child process: appends a frame every few milliseconds
// for `seconds`, then one last frame that says so, and seals the recording
// as the recorder does (the index first, then the recent frames go). Exits
// 0, or 1 when a write fails.
[[noreturn]] void keepRecording(const std::filesystem::path& folder, double seconds) {
  try {
    recorder::RecentWriter writer(folder / "kestrin-recent.sqlite");
    recorder::Recording live;
    live.id = kLive;
    live.sealed = false;
    for (std::int64_t k = 0; k < kFirstFrames; ++k) live.frames.push_back(liveFrame(k));
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      live.frames.push_back(liveFrame(static_cast<std::int64_t>(live.frames.size())));
      writer.append(kLive, std::span(&live.frames.back(), 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    live.frames.push_back(liveFrame(static_cast<std::int64_t>(live.frames.size()), "last frame written"));
    writer.append(kLive, std::span(&live.frames.back(), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // statements over the open recording's end
    recorder::IndexWriter(folder / "kestrin.sqlite").seal(recorder::sealedForm(live));
    writer.remove(kLive);
    std::_Exit(0);
  } catch (...) {
    std::_Exit(1);
  }
}

// Statements whose one number can only grow while frames are appended.
const char* const kGrowing[] = {
    "SELECT count(*) FROM frames",
    "SELECT count(*) FROM frames WHERE segment_id = 2",
    "SELECT max(time) FROM frames WHERE segment_id = 2",
    "SELECT count(*) FROM screen_text",
    "SELECT count(*) FROM screen_text WHERE segment_id = 2",
    "SELECT count(*) FROM screen_text WHERE query = 'invoice'",
    "SELECT count(*) FROM screen_text WHERE query = 'entr*' AND start >= 5000",
    "SELECT count(*) FROM (SELECT start FROM screen_text WHERE \"end\" >= 5000 ORDER BY start DESC)",
};

// The number a run printed: the one cell under the header.
double printedNumber(const std::string& out) {
  auto header = out.find('\n');
  return header == std::string::npos ? -1 : std::strtod(out.c_str() + header + 1, nullptr);
}

double answeredNumber(AgentIndex& index, const std::string& sql) {
  Reply reply = ask(index, sql);
  EXPECT_FALSE(reply.failure) << sql << ": " << *reply.failure;
  if (reply.failure || reply.answer.rows.size() != 1 || !reply.answer.rows[0][0]) return -1;
  return std::strtod(reply.answer.rows[0][0]->c_str(), nullptr);
}

std::int64_t directCount(const std::filesystem::path& database, const std::string& sql) {
  sql::Connection db = sql::Connection::open(database.string(), SQLITE_OPEN_READONLY);
  sql::Statement statement = sql::Statement::prepare(db.get(), sql);
  EXPECT_TRUE(statement) << sql::errorMessage(db.get());
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(statement.get(), 0);
}

TEST(LiveRecorder, StatementsAnswerWhileFramesArriveAndTheRecordingIsSealed) {
  testing_support::TempFolder folder;
  {
    recorder::Store store(folder.path());
    auto& sealed = store.addSealed(1);
    for (int f = 0; f < 5; ++f) sealed.addFrame(1000.0 + f);
    sealed.addLine("Sealed invoice 17").sightings = {{0, 5, recorder::boxOf({0.1, 0.1, 0.3, 0.02})}};
    auto& live = store.addOpen(kLive);
    for (int k = 0; k < kFirstFrames; ++k) live.frames.push_back(liveFrame(k));
    store.write();
  }
  // A handle opened before the recorder goes on, asked again and again.
  auto longLived = openFolder(folder.path());
  ASSERT_TRUE(longLived);

  pid_t recorderPid = fork();
  ASSERT_GE(recorderPid, 0);
  if (recorderPid == 0) keepRecording(folder.path(), 2.0);

  std::map<std::string, double> lastPrinted, lastAnswered;
  std::set<double> lengthsSeen;  // the live recording's frame counts met while it grew
  int status = 0;
  bool recording = true;
  while (recording) {
    for (const std::string statement : kGrowing) {
      auto outcome =
          testing_support::runProgram(testing_support::queryProgram(), {"--storage", folder.str(), "--sql", statement});
      EXPECT_EQ(outcome.status, 0) << statement << ": " << outcome.err;
      EXPECT_EQ(outcome.err, "") << statement;
      double number = printedNumber(outcome.out);
      EXPECT_GE(number, lastPrinted[statement]) << statement << " went down";
      lastPrinted[statement] = number;

      double answered = answeredNumber(*longLived, statement);
      EXPECT_GE(answered, lastAnswered[statement]) << statement << " went down on the long-lived handle";
      lastAnswered[statement] = answered;
      lengthsSeen.insert(answeredNumber(*longLived, kGrowing[1]));
    }
    recording = waitpid(recorderPid, &status, WNOHANG) == 0;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorder failed to write";
  EXPECT_GE(lengthsSeen.size(), 4u) << "the statements hardly overlapped the writing";

  const std::int64_t frames =
      directCount(folder / "kestrin.sqlite", "SELECT count(*) FROM frames WHERE segment_id = 2");
  ASSERT_GT(frames, kFirstFrames + 20) << "the recorder hardly wrote";
  ASSERT_EQ(directCount(folder / "kestrin-recent.sqlite", "SELECT count(*) FROM frames"), 0) << "not sealed";
  const std::string sightings = std::to_string(1 + textFramesOf(frames));  // the title's and one per text frame
  const std::string lastStart = std::to_string(5000 + frames - 1) + ".0";
  const std::string countLines = "SELECT count(*) FROM screen_text WHERE segment_id = 2";
  const std::string findLast = "SELECT start, text FROM screen_text WHERE query = 'last written'";
  auto run = [&](const std::string& sql) {
    return testing_support::runProgram(testing_support::queryProgram(), {"--storage", folder.str(), "--sql", sql}).out;
  };
  EXPECT_EQ(run("SELECT count(*) FROM frames WHERE segment_id = 2"), "count(*)\n" + std::to_string(frames) + "\n");
  EXPECT_EQ(run("SELECT max(time) FROM frames WHERE segment_id = 2"), "max(time)\n" + lastStart + "\n");
  EXPECT_EQ(run(countLines), "count(*)\n" + sightings + "\n");
  EXPECT_EQ(run(findLast), "start\ttext\n" + lastStart + "\tlast frame written\n");

  using Cells = std::vector<std::vector<std::optional<std::string>>>;
  EXPECT_EQ(ask(*longLived, countLines).answer.rows, (Cells{{sightings}})) << "the long-lived handle";
  EXPECT_EQ(ask(*longLived, findLast).answer.rows, (Cells{{lastStart, "last frame written"}}))
      << "the long-lived handle";
}

// An open recording of 30 frames from `start` on, as liveFrame makes them.
recorder::Recording openRecording(std::int64_t id, double start) {
  recorder::Recording recording;
  recording.id = id;
  recording.sealed = false;
  for (std::int64_t k = 0; k < 30; ++k) {
    recording.frames.push_back(liveFrame(k));
    recording.frames.back().time = start + static_cast<double>(k);
  }
  return recording;
}

const std::int64_t kToSeal[] = {2, 3};

// A sealed recording, and the open ones that get sealed one by one.
void writeBeforeSeals(const std::filesystem::path& folder) {
  recorder::Store store(folder);
  auto& sealed = store.addSealed(1);
  for (int f = 0; f < 5; ++f) sealed.addFrame(1000.0 + f);
  sealed.addLine("Sealed invoice 17").sightings = {{0, 5, recorder::boxOf({0.1, 0.1, 0.3, 0.02})}};
  for (std::int64_t id : kToSeal) store.add(openRecording(id, 1000.0 * static_cast<double>(id + 3)));
  store.write();
}

// Seals one open recording as the recorder does: the index first, then its
// frames leave the recent database.
void sealNext(const std::filesystem::path& folder, std::size_t sealedBefore) {
  std::int64_t id = kToSeal[sealedBefore];
  double start = 1000.0 * static_cast<double>(id + 3);
  recorder::IndexWriter(folder / "kestrin.sqlite").seal(recorder::sealedForm(openRecording(id, start)));
  recorder::RecentWriter(folder / "kestrin-recent.sqlite").remove(id);
}

// Takes the exclusive lock on the index, as a commit does, for `held`.
void holdIndex(const std::filesystem::path& folder, std::chrono::milliseconds held) {
  sql::Connection db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(db.get(), 10000);
  if (sql::exec(db.get(), "BEGIN EXCLUSIVE")) std::_Exit(1);
  std::this_thread::sleep_for(held);
  sql::exec(db.get(), "ROLLBACK");
}

TEST(LiveRecorder, ALockedIndexIsWaitedForOrRefusedNeverReadInPart) {
  const std::vector<std::string> statements = {
      "SELECT count(*) FROM frames",
      "SELECT segment_id, count(*), max(time) FROM frames GROUP BY segment_id",
      "SELECT count(*), sum(segment_id) FROM screen_text",
      "SELECT count(*) FROM screen_text WHERE query = 'invoice'",
      "SELECT count(*) FROM seg_lines",  // the recordings sealed so far
  };
  auto runQuery = [](const testing_support::TempFolder& folder, const std::string& sql) {
    return testing_support::runProgram(testing_support::queryProgram(), {"--storage", folder.str(), "--sql", sql});
  };
  // What each statement answers in each state, on a quiet copy.
  std::map<std::string, std::set<std::string>> expected;
  std::map<std::string, std::string> afterAll;
  for (std::size_t seals = 0; seals <= std::size(kToSeal); ++seals) {
    testing_support::TempFolder copy;
    writeBeforeSeals(copy.path());
    for (std::size_t s = 0; s < seals; ++s) sealNext(copy.path(), s);
    for (const auto& sql : statements) {
      auto outcome = runQuery(copy, sql);
      ASSERT_EQ(outcome.status, 0) << sql << ": " << outcome.err;
      expected[sql].insert(outcome.out);
      afterAll[sql] = outcome.out;
    }
  }
  // A recording reads the same open and sealed, so only the last tells the
  // states apart.
  ASSERT_EQ(expected[statements.back()].size(), 1 + std::size(kToSeal));

  testing_support::TempFolder folder;
  writeBeforeSeals(folder.path());
  pid_t recorderPid = fork();
  ASSERT_GE(recorderPid, 0);
  if (recorderPid == 0) {
    using std::chrono::milliseconds;
    // Quiet stretches between, in which statements run freely.
    auto quiet = [] { std::this_thread::sleep_for(milliseconds(300)); };
    try {
      holdIndex(folder.path(), milliseconds(100));
      sealNext(folder.path(), 0);
      quiet();
      holdIndex(folder.path(), milliseconds(2000));
      quiet();
      holdIndex(folder.path(), milliseconds(6000));
      sealNext(folder.path(), 1);
      quiet();
      holdIndex(folder.path(), milliseconds(100));
      quiet();
      std::_Exit(0);
    } catch (...) {
      std::_Exit(1);
    }
  }

  const std::string busy = "The index is busy (the recorder is writing to it); try again.\n";
  int answered = 0, refused = 0, status = 0;
  for (bool recording = true; recording; recording = waitpid(recorderPid, &status, WNOHANG) == 0) {
    for (const auto& sql : statements) {
      auto began = std::chrono::steady_clock::now();
      auto outcome = runQuery(folder, sql);
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(7000)) << sql << ": waited twice";
      if (outcome.status == 0) {
        ++answered;
        EXPECT_TRUE(expected[sql].contains(outcome.out)) << sql << " answered from no state:\n" << outcome.out;
        EXPECT_EQ(outcome.err, "") << sql;
      } else {
        ++refused;
        EXPECT_EQ(outcome.status, 1) << sql;
        EXPECT_EQ(outcome.err, busy) << sql;
        EXPECT_EQ(outcome.out, "") << sql;
      }
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorder failed to write";
  EXPECT_GT(refused, 0) << "no statement met the long lock";
  EXPECT_GT(answered, static_cast<int>(statements.size())) << "hardly any statement ran beside the recorder";
  for (const auto& sql : statements) EXPECT_EQ(runQuery(folder, sql).out, afterAll[sql]) << sql;
}

// A lock taken once the handle is open, so that it is met in the middle of
// the statement, by the virtual table's reads of sealed parts and open
// recordings: the statement is refused as busy rather than answered without
// what it couldn't read. (The open recordings' database can't be locked so
// while a reader has it open: a WAL reader keeps a shared lock on the file.)
TEST(LiveRecorder, ALockMetWithinAStatementRefusesIt) {
  testing_support::TempFolder folder;
  writeBeforeSeals(folder.path());
  auto index = openFolder(folder.path());
  ASSERT_TRUE(index);
  testing_support::LockHolder holder(folder / "kestrin.sqlite", "BEGIN EXCLUSIVE");
  ASSERT_TRUE(holder.taken());
  for (const char* statement :
       {"SELECT count(*) FROM screen_text WHERE query = 'invoice'", "SELECT count(*) FROM frames"}) {
    Reply reply = ask(*index, statement);
    EXPECT_EQ(reply.failure, "The index is busy (the recorder is writing to it); try again.") << statement;
    EXPECT_TRUE(reply.answer.rows.empty()) << statement;
  }
}

}  // namespace
}  // namespace end_to_end
