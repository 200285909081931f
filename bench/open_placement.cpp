// One open recording of an hour: 1800 frames, one every 2 seconds, 80 boxes
// each, their texts sentences of the synthetic vocabulary; with steady boxes
// (argument 0) and with jittery ones (argument 1), see HourOfFrames.h.
// BM_PlaceAnHour times the sighting placement alone, in memory;
// BM_LoadAndPlaceAnHour reads the same recording from a recent database
// written by the recorder library (frame rows, LZFSE frame texts, written
// against a base where boxes stayed the same) and places it, as the first
// query that needs it does. Both report frames per second.
//
//   ninja -C build-open bench_open_placement && build-open/bench/bench_open_placement
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HourOfFrames.h"
#include "IndexWriter.h"
#include "RecentWriter.h"
#include "Vocabulary.h"
#include "console/AgentIndex.h"
#include "open/OpenView.h"
#include "open/Placement.h"

namespace {

constexpr int kFrames = bench::kHourFrames;

bench::HourOfFrames hourOfFrames(const benchmark::State& state) {
  static const recorder::Vocabulary words;
  auto text = [](std::size_t n) {
    recorder::Random random(17, n);
    return words.sentence(random, static_cast<int>(random.between(3, 9)));
  };
  auto motion = state.range(0) == 0 ? bench::Motion::steady : bench::Motion::jittery;
  return bench::hourOfFrames(17, text, 0, motion);
}

void BM_PlaceAnHour(benchmark::State& state) {
  bench::HourOfFrames r = hourOfFrames(state);
  std::size_t sightings = 0;
  for (auto _ : state) {
    auto lines = open_recordings::placedSightings(r.times, r.frames, r.texts, r.links, r.fast);
    sightings = 0;
    for (const auto& line : lines) sightings += line.sightings.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sightings"] = static_cast<double>(sightings);
}
BENCHMARK(BM_PlaceAnHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

class StorageFolder {
 public:
  StorageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~StorageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_LoadAndPlaceAnHour(benchmark::State& state) {
  StorageFolder folder;
  recorder::IndexWriter index(folder.path() / "kestrin.sqlite");
  {
    recorder::RecentWriter recent(folder.path() / "kestrin-recent.sqlite");
    recent.append(7, bench::written(hourOfFrames(state)));
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto handle = AgentIndex::open(folder.path().string());
    state.ResumeTiming();
    auto view = handle->core().openRecordings().open(7);
    if (!view) {
      state.SkipWithError("the open recording could not be read");
      break;
    }
    lines = view->lines.size();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LoadAndPlaceAnHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
