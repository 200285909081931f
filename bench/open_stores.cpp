// bench_open_stores: writes the storage folders of the open-recordings
// benchmark: five recordings of an hour each (see HourOfFrames.h), their
// texts sentences of the synthetic vocabulary, once with steady boxes and
// once with jittery ones.
//
//   bench_open_stores OUT
//
// OUT/<motion>/open holds the five recordings open (frames in the recent
// database), OUT/<motion>/sealed the same recordings sealed by the recorder
// library from the very same frames, so a statement answers the same rows
// over either.
//
// Without arguments it prints this usage and exits 0: `scripts/bench` runs
// every bench_* program bare.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Failure.h"
#include "HourOfFrames.h"
#include "Store.h"
#include "Vocabulary.h"

namespace {

constexpr std::int64_t kRecordings = 5;
constexpr double kFirstStart = 760000000.0;

const char* kUsage =
    "usage: bench_open_stores OUT\n"
    "  writes OUT/steady/open and OUT/jittery/open (5 open recordings of an hour, 80 boxes a frame)\n"
    "  and OUT/steady/sealed and OUT/jittery/sealed (the same, sealed)\n";

// Recording `id` of the benchmark; the same for the same id.
bench::HourOfFrames hour(std::int64_t id, const recorder::Vocabulary& words, bench::Motion motion) {
  auto text = [&](std::size_t n) {
    recorder::Random random(static_cast<std::uint64_t>(id), n);
    return words.sentence(random, static_cast<int>(random.between(3, 9)));
  };
  // An hour and a minute apart, so the recordings don't overlap in time.
  double start = kFirstStart + static_cast<double>(id - 1) * 3660.0;
  return bench::hourOfFrames(static_cast<std::uint32_t>(16 + id), text, start, motion);
}

void write(const std::filesystem::path& folder, bench::Motion motion, bool sealed) {
  std::filesystem::remove_all(folder);
  recorder::Store store(folder);
  recorder::Vocabulary words;
  for (std::int64_t id = 1; id <= kRecordings; ++id) store.addOpen(id).frames = bench::written(hour(id, words, motion));
  store.write();
  if (sealed) {
    for (std::int64_t id = 1; id <= kRecordings; ++id) store.seal(id);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs(kUsage, argc == 1 ? stdout : stderr);
    return argc == 1 ? 0 : 2;
  }
  const std::filesystem::path out = argv[1];
  try {
    for (bench::Motion motion : {bench::Motion::steady, bench::Motion::jittery}) {
      write(out / bench::motionName(motion) / "open", motion, false);
      write(out / bench::motionName(motion) / "sealed", motion, true);
    }
  } catch (const recorder::Failure& failure) {
    std::fprintf(stderr, "bench_open_stores: %s\n", failure.what());
    return 1;
  }
  std::printf("wrote %lld recordings of %d frames, steady and jittery, open and sealed, in %s\n",
              static_cast<long long>(kRecordings), bench::kHourFrames, out.string().c_str());
  return 0;
}
