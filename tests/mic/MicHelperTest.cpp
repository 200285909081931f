// KestrinMicHelper against real audio servers: every case runs against a
// private PulseAudio daemon and against a private PipeWire (through its
// PulseAudio-protocol server), whose microphone hears a null sink the tests
// play a tone into.
#include "mic/ChildProcess.h"
#include "mic/PrivateAudioServer.h"
#include "mic/RecordStream.h"
#include "mic/Tone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace mictest {
namespace {

using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kHelper = KESTRIN_BINARY_DIR "/KestrinMicHelper";
constexpr milliseconds kExitTimeout = 5s;

std::string describe(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exit " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
  return "status " + std::to_string(waitStatus);
}

std::vector<std::string> added(const std::set<std::string>& after, const std::set<std::string>& before) {
  std::vector<std::string> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

void readFor(ChildProcess& helper, RecordStream& stream, milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  std::string bytes;
  while (std::chrono::steady_clock::now() < deadline && helper.readStdout(bytes, 50ms)) {
    stream.append(bytes);
    bytes.clear();
  }
}

void readUntilFirstRecord(ChildProcess& helper, RecordStream& stream) {
  auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
  std::string bytes;
  while (stream.records.empty() && std::chrono::steady_clock::now() < deadline && helper.readStdout(bytes, 50ms)) {
    stream.append(bytes);
    bytes.clear();
  }
}

// True once standard output has ended.
bool readToEnd(ChildProcess& helper, RecordStream& stream) {
  auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
  std::string bytes;
  while (helper.readStdout(bytes, 50ms)) {
    stream.append(bytes);
    bytes.clear();
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

constexpr double kMostReadingLag = 10.0;  // seconds

// Splitting by frame count must use every byte, the rate is the source's,
// and each start time lies shortly before the record was read, later than
// the one before it (a latency added instead of subtracted, or a monotonic
// clock instead of the wall clock, fails here). "Shortly" allows seconds: on
// a loaded machine, under a sanitizer, the reader can fall more than one
// second behind the capture, while a monotonic clock is off by decades.
void expectWellFormedRecords(const RecordStream& stream, double sourceRate) {
  ASSERT_FALSE(stream.records.empty());
  EXPECT_EQ(stream.pending.size(), 0u) << "a trailing partial record";
  double previousStart = 0;
  // Stops at the first bad record: one message says enough.
  for (std::size_t i = 0; i < stream.records.size(); ++i) {
    const BufferRecord& record = stream.records[i];
    std::string where = "record " + std::to_string(i);
    ASSERT_GT(record.frames, 0u) << where;
    ASSERT_EQ(record.sampleRate, sourceRate) << where;
    ASSERT_GT(record.startTime, previousStart) << where;
    ASSERT_LE(record.startTime, record.arrival + 0.005) << where;
    ASSERT_GT(record.startTime, record.arrival - kMostReadingLag) << where;
    previousStart = record.startTime;
  }
}

// The last second of capture holds the tone, and clearly more of it than of
// its neighbours and harmonics: silence, noise or channels read with the
// wrong stride (which shifts the tone an octave) all fail.
void expectTone(const std::vector<BufferRecord>& records) {
  ASSERT_FALSE(records.empty());
  double rate = records.back().sampleRate;
  std::vector<float> lastSecond;
  for (auto record = records.rbegin(); record != records.rend() && lastSecond.size() < rate; ++record) {
    lastSecond.insert(lastSecond.begin(), record->samples.begin(), record->samples.end());
  }
  double energy = 0;
  for (float sample : lastSecond) energy += double(sample) * sample;
  EXPECT_GT(std::sqrt(energy / lastSecond.size()), 0.01) << "the capture is silent";
  double tone = powerAt(lastSecond, rate, kToneHz);
  for (double other : {220.0, 330.0, 550.0, 660.0, 880.0, 1000.0}) {
    EXPECT_GT(tone, 20 * powerAt(lastSecond, rate, other)) << "at " << other << " Hz";
  }
}

// One server at a time, kept for the cases of its kind: gtest runs the
// cases of one instantiation together, and each ctest run is a process of
// its own, which stops its server when it ends. A server that does not start
// fails the case with the servers' logs; it is never skipped.
class MicHelperTest : public ::testing::TestWithParam<AudioServerKind> {
 protected:
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_ != nullptr && server_->kind() != GetParam()) TearDownTestSuite();
    if (server_ == nullptr) {
      try {
        server_ = new PrivateAudioServer(GetParam());
      } catch (const std::exception& error) {
        FAIL() << error.what();
      }
    }
  }
  void TearDown() override {
    if (server_ != nullptr) server_->restore();
  }

  static PrivateAudioServer& server() { return *server_; }

  // The tone plays into the room for as long as the returned process lives.
  static std::unique_ptr<ChildProcess> playTone() {
    std::string path = server().folder() + "/tone.f32";
    writeToneFile(path, 20);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"pacat", "--playback", "--device=room", "--format=float32le",
                                 "--rate=" + std::to_string(kToneRate), "--channels=1", "--latency-msec=30", path},
        ChildProcess::Options{{}, server().folder() + "/pacat.log"});
  }

  static std::string loadCanceller(const std::string& sourceName, const std::vector<std::string>& extra = {}) {
    // With analog gain control on, the canceller would turn the microphone
    // down while the tone plays, until the capture is nearly silent.
    std::vector<std::string> arguments = {"load-module",
                                          "module-echo-cancel",
                                          "aec_method=webrtc",
                                          "aec_args=\"analog_gain_control=0 digital_gain_control=1\"",
                                          "source_master=mic",
                                          "sink_master=speakers",
                                          "source_name=" + sourceName,
                                          "sink_name=" + sourceName + "_reference"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return server().pactl(arguments);
  }

  static PrivateAudioServer* server_;
};

PrivateAudioServer* MicHelperTest::server_ = nullptr;

TEST_P(MicHelperTest, CapturesThroughACancellerOfItsOwnAndUnloadsItWhenInputEnds) {
  auto tone = playTone();
  std::set<std::string> before = server().modules();
  ChildProcess helper({kHelper});
  RecordStream stream;
  readFor(helper, stream, 2500ms);
  std::set<std::string> during = server().modules();
  std::optional<double> rate = server().sourceRate("kestrin_voice_" + std::to_string(helper.pid()));

  helper.closeStdin();
  EXPECT_TRUE(readToEnd(helper, stream));
  std::optional<int> status = helper.waitExit(kExitTimeout);
  ASSERT_TRUE(status) << "still running after its input ended";
  EXPECT_EQ(describe(*status), "exit 0");
  EXPECT_EQ(server().modules(), before) << "the canceller was left loaded";

  std::vector<std::string> loaded = added(during, before);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_THAT(loaded[0], HasSubstr("module-echo-cancel"));
  EXPECT_THAT(loaded[0], HasSubstr("aec_method=webrtc"));
  EXPECT_THAT(loaded[0], HasSubstr("analog_gain_control=0"));
  EXPECT_THAT(loaded[0], ContainsRegex("source_master=\"?mic\"?([ \t]|$)"));
  EXPECT_THAT(loaded[0], ContainsRegex("sink_master=\"?speakers\"?([ \t]|$)"));
  ASSERT_TRUE(rate);
  expectWellFormedRecords(stream, *rate);
  expectTone(stream.records);
}

// A stereo canceller the user already has: used as it is, never unloaded,
// and only channel 0 is written.
TEST_P(MicHelperTest, RecordsChannelZeroOfAnEchoCancelledDefaultSourceAsItIs) {
  loadCanceller("stereo_voice", {"channels=2", "rate=48000"});
  server().setDefaultSource("stereo_voice");
  auto tone = playTone();
  std::set<std::string> before = server().modules();
  ChildProcess helper({kHelper});
  RecordStream stream;
  readFor(helper, stream, 2000ms);
  std::set<std::string> during = server().modules();

  helper.closeStdin();
  EXPECT_TRUE(readToEnd(helper, stream));
  std::optional<int> status = helper.waitExit(kExitTimeout);
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "exit 0");
  EXPECT_EQ(during, before) << "a second canceller was loaded";
  EXPECT_EQ(server().modules(), before) << "the user's canceller was touched";
  expectWellFormedRecords(stream, 48000);
  expectTone(stream.records);
}

TEST_P(MicHelperTest, ExitsZeroAndUnloadsOnTheNextRecordOnceTheReaderHasGone) {
  std::set<std::string> before = server().modules();
  ChildProcess helper({kHelper});
  RecordStream stream;
  readUntilFirstRecord(helper, stream);
  ASSERT_FALSE(stream.records.empty()) << "no record within " << kExitTimeout.count() << " ms";

  helper.closeStdout();  // standard input stays open
  std::optional<int> status = helper.waitExit(kExitTimeout);
  ASSERT_TRUE(status) << "still running with nobody reading";
  EXPECT_EQ(describe(*status), "exit 0");
  EXPECT_EQ(server().modules(), before);
}

TEST_P(MicHelperTest, UnloadsItsCancellerWhenTerminated) {
  std::set<std::string> before = server().modules();
  ChildProcess helper({kHelper});
  RecordStream stream;
  readUntilFirstRecord(helper, stream);
  ASSERT_FALSE(stream.records.empty());

  helper.signal(SIGTERM);
  std::optional<int> status = helper.waitExit(kExitTimeout);
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "signal " + std::to_string(SIGTERM));
  EXPECT_EQ(server().modules(), before);
}

// Each refusal comes at once, with its status and one line on standard
// error, nothing on standard output and nothing left loaded; standard input
// stays open, so a helper that waits instead of failing times out.
TEST_P(MicHelperTest, RefusesToStartWithoutAVoiceProcessedMicrophone) {
  struct Refusal {
    const char* situation;
    std::function<void()> arrange;
    std::map<std::string, std::string> environment;
    int status;
    std::string message;
    // PulseAudio keeps a suspended source suspended; PipeWire resumes it for
    // the first stream that connects, and the helper then simply records.
    bool onPipeWire = true;
  };
  const std::vector<Refusal> refusals = {
      // Spawning a server, or waiting for one, instead of failing.
      {"no server",
       [] {},
       {{"PULSE_SERVER", "unix:" + server().folder() + "/absent"}},
       2,
       "voice processing unavailable: "},
      // Recording what the machine plays instead of what it hears.
      {"a monitor as default source",
       [] { server().setDefaultSource("speakers.monitor"); },
       {},
       2,
       "voice processing unavailable: "},
      // Silence forever from a source that will not run.
      {"a suspended canceller as default source",
       [this] {
         loadCanceller("sleeping_voice");
         server().setDefaultSource("sleeping_voice");
         server().pactl({"suspend-source", "sleeping_voice", "1"});
       },
       {},
       3,
       "couldn't start the microphone: ",
       false},
  };
  for (const Refusal& refusal : refusals) {
    if (GetParam() == AudioServerKind::PipeWire && !refusal.onPipeWire) continue;
    SCOPED_TRACE(refusal.situation);
    refusal.arrange();
    std::set<std::string> before = server().modules();
    ChildProcess helper({kHelper}, {refusal.environment, ""});
    std::optional<int> status = helper.waitExit(kExitTimeout);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(describe(*status), "exit " + std::to_string(refusal.status));
    std::string errors = helper.drainStderr();
    EXPECT_THAT(errors, StartsWith(refusal.message));
    EXPECT_GT(errors.size(), refusal.message.size() + 1) << "no description of the error";
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_TRUE(errors.ends_with("\n"));
    std::string output;
    helper.readStdout(output, 0ms);
    EXPECT_EQ(output, "");
    EXPECT_EQ(server().modules(), before);
    server().restore();
  }
}

std::string kindName(const ::testing::TestParamInfo<AudioServerKind>& info) { return nameOf(info.param); }
INSTANTIATE_TEST_SUITE_P(PulseAudio, MicHelperTest, ::testing::Values(AudioServerKind::PulseAudio), kindName);
INSTANTIATE_TEST_SUITE_P(PipeWire, MicHelperTest, ::testing::Values(AudioServerKind::PipeWire), kindName);

}  // namespace
}  // namespace mictest
