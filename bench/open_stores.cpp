// bench_open_stores: writes the two storage folders of the open-recordings
// benchmark, with the same content: five recordings of an hour each (see
// HourOfFrames.h), their texts sentences of the synthetic vocabulary.
//
//   bench_open_stores OUT
//
// OUT/open holds the five recordings open (frames in the recent database),
// OUT/sealed the same recordings sealed by the recorder library from the
// very same frames, so a statement answers the same rows over either.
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
    "  writes OUT/open (5 open recordings of an hour, 80 boxes a frame) and OUT/sealed (the same, sealed)\n";

// Recording `id` of the benchmark; the same for the same id.
bench::HourOfFrames hour(std::int64_t id, const recorder::Vocabulary& words) {
  auto text = [&](std::size_t n) {
    recorder::Random random(static_cast<std::uint64_t>(id), n);
    return words.sentence(random, static_cast<int>(random.between(3, 9)));
  };
  // An hour and a minute apart, so the recordings don't overlap in time.
  double start = kFirstStart + static_cast<double>(id - 1) * 3660.0;
  return bench::hourOfFrames(static_cast<std::uint32_t>(16 + id), text, start);
}

void write(const std::filesystem::path& folder, bool sealed) {
  std::filesystem::remove_all(folder);
  recorder::Store store(folder);
  recorder::Vocabulary words;
  for (std::int64_t id = 1; id <= kRecordings; ++id) store.addOpen(id).frames = bench::written(hour(id, words));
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
    write(out / "open", false);
    write(out / "sealed", true);
  } catch (const recorder::Failure& failure) {
    std::fprintf(stderr, "bench_open_stores: %s\n", failure.what());
    return 1;
  }
  std::printf("wrote %lld recordings of %d frames, open in %s and sealed in %s\n",
              static_cast<long long>(kRecordings), bench::kHourFrames, (out / "open").string().c_str(),
              (out / "sealed").string().c_str());
  return 0;
}
