// The recorder keeps appending frames to an open recording (WAL mode) while
// the agent runs statement after statement: every run of KestrinQuery
// answers (never "database is locked"), what it counts never goes down, and
// once the recorder has stopped, a run sees every frame it wrote. A handle
// that stays open meanwhile, as within one long statement, follows along too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Ask.h"
#include "RecentWriter.h"
#include "Store.h"
#include "base/Sqlite.h"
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

// The recorder in a child process: appends a frame every few milliseconds
// for `seconds`, then one last frame that says so. Exits 0, or 1 when a
// write fails.
[[noreturn]] void keepRecording(const std::filesystem::path& recent, double seconds) {
  try {
    recorder::RecentWriter writer(recent);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::int64_t k = kFirstFrames;
    while (std::chrono::steady_clock::now() < until) {
      recorder::Frame frame = liveFrame(k++);
      writer.append(kLive, std::span(&frame, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    recorder::Frame last = liveFrame(k, "last frame written");
    writer.append(kLive, std::span(&last, 1));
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

std::int64_t directCount(const std::filesystem::path& recent, const std::string& sql) {
  sql::Connection db = sql::Connection::open(recent.string(), SQLITE_OPEN_READONLY);
  sql::Statement statement = sql::Statement::prepare(db.get(), sql);
  EXPECT_TRUE(statement) << sql::errorMessage(db.get());
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(statement.get(), 0);
}

TEST(LiveRecorder, StatementsAnswerWhileFramesArriveAndSeeTheLastOne) {
  testing_support::TempFolder folder;
  std::filesystem::path recentPath;
  {
    recorder::Store store(folder.path());
    auto& sealed = store.addSealed(1);
    for (int f = 0; f < 5; ++f) sealed.addFrame(1000.0 + f);
    sealed.addLine("Sealed invoice 17").sightings = {{0, 5, recorder::boxOf({0.1, 0.1, 0.3, 0.02})}};
    auto& live = store.addOpen(kLive);
    for (int k = 0; k < kFirstFrames; ++k) live.frames.push_back(liveFrame(k));
    store.write();
    recentPath = store.recentPath();
  }
  // A handle opened before the recorder goes on, asked again and again.
  auto longLived = openFolder(folder.path());
  ASSERT_TRUE(longLived);

  pid_t recorderPid = fork();
  ASSERT_GE(recorderPid, 0);
  if (recorderPid == 0) keepRecording(recentPath, 2.0);

  std::map<std::string, double> lastPrinted, lastAnswered;
  int runs = 0, status = 0;
  bool recording = true;
  while (recording) {
    for (const std::string statement : kGrowing) {
      auto outcome = testing_support::runProgram(testing_support::queryProgram(),
                                                 {"--storage", folder.str(), "--sql", statement});
      ++runs;
      EXPECT_EQ(outcome.status, 0) << statement << ": " << outcome.err;
      EXPECT_EQ(outcome.err, "") << statement;
      double number = printedNumber(outcome.out);
      EXPECT_GE(number, lastPrinted[statement]) << statement << " went down";
      lastPrinted[statement] = number;

      double answered = answeredNumber(*longLived, statement);
      EXPECT_GE(answered, lastAnswered[statement]) << statement << " went down on the long-lived handle";
      lastAnswered[statement] = answered;
    }
    recording = waitpid(recorderPid, &status, WNOHANG) == 0;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorder failed to write";
  EXPECT_GE(runs, 2 * static_cast<int>(std::size(kGrowing))) << "the statements hardly overlapped the writing";

  const std::int64_t frames = directCount(recentPath, "SELECT count(*) FROM frames WHERE segment_id = 2");
  const std::int64_t textFrames = directCount(
      recentPath, "SELECT count(*) FROM frame_text WHERE frame_id IN (SELECT id FROM frames WHERE segment_id = 2)");
  ASSERT_GT(frames, kFirstFrames + 20) << "the recorder hardly wrote";
  const std::string expected = "count(*)\n" + std::to_string(1 + textFrames) + "\n";
  const std::string lastLine = "SELECT count(*) FROM screen_text WHERE segment_id = 2";
  const std::string lastFrame = "SELECT start, text FROM screen_text WHERE query = 'last written'";
  const std::string lastTime = "SELECT max(time) FROM frames WHERE segment_id = 2";
  auto run = [&](const std::string& sql) {
    return testing_support::runProgram(testing_support::queryProgram(), {"--storage", folder.str(), "--sql", sql}).out;
  };
  EXPECT_EQ(run("SELECT count(*) FROM frames WHERE segment_id = 2"), "count(*)\n" + std::to_string(frames) + "\n");
  EXPECT_EQ(run(lastLine), expected) << "one sighting of the title and one per text frame";
  const std::string lastStart = std::to_string(5000 + frames - 1) + ".0";
  EXPECT_EQ(run(lastFrame), "start\ttext\n" + lastStart + "\tlast frame written\n");
  EXPECT_EQ(run(lastTime), "max(time)\n" + lastStart + "\n");

  using Cells = std::vector<std::vector<std::optional<std::string>>>;
  Reply count = ask(*longLived, lastLine), found = ask(*longLived, lastFrame);
  EXPECT_EQ(count.answer.rows, (Cells{{std::to_string(1 + textFrames)}})) << "the long-lived handle";
  EXPECT_EQ(found.answer.rows, (Cells{{lastStart, "last frame written"}})) << "the long-lived handle";
}

}  // namespace
}  // namespace end_to_end
