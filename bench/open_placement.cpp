// One open recording of an hour: 1800 frames, one every 2 seconds, 80 boxes
// each. BM_PlaceAnHour times the sighting placement alone, in memory;
// BM_LoadAndPlaceAnHour reads the same recording from a recent database
// written by the recorder library (frame rows, LZFSE frame texts, mostly
// written against a base) and places it, as the first query that needs it
// does. Both report frames per second.
//
//   ninja -C build-open bench_open_placement && build-open/bench/bench_open_placement
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "IndexWriter.h"
#include "RecentWriter.h"
#include "console/AgentIndex.h"
#include "open/OpenView.h"
#include "open/Placement.h"

namespace {

constexpr int kFrames = 1800;
constexpr int kBoxesPerFrame = 80;

struct Recording {
  std::vector<double> times;
  std::vector<std::optional<std::vector<PackStore::NumberedBox>>> frames;
  std::vector<std::string> texts;
  std::vector<std::int64_t> links;
  std::vector<bool> fast;
};

// A screen of 80 lines in which each line's text changes now and then, boxes
// jitter a little from frame to frame, the whole screen scrolls every 100
// frames, and every 50th frame has no text row yet.
Recording hourOfFrames() {
  Recording r;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::int64_t> shown(kBoxesPerFrame);
  auto newText = [&] {
    r.texts.push_back("text " + std::to_string(r.texts.size()));
    return static_cast<std::int64_t>(r.texts.size() - 1);
  };
  for (auto& text : shown) text = newText();
  double scroll = 0;
  for (int f = 0; f < kFrames; ++f) {
    r.times.push_back(2.0 * f);
    r.links.push_back(0);
    r.fast.push_back(false);
    if (f % 50 == 49) {
      r.frames.emplace_back();
      continue;
    }
    if (f % 100 == 99) scroll = scroll == 0 ? 0.02 : 0;
    std::vector<PackStore::NumberedBox> boxes;
    boxes.reserve(kBoxesPerFrame);
    for (int b = 0; b < kBoxesPerFrame; ++b) {
      if (percent(random) < 5) shown[b] = newText();
      double y = 0.01 + 0.012 * b + scroll;
      boxes.push_back({shown[b], {0.05 + jitter(random), y + jitter(random), 0.4, 0.01}});
    }
    r.frames.emplace_back(std::move(boxes));
  }
  return r;
}

void BM_PlaceAnHour(benchmark::State& state) {
  Recording r = hourOfFrames();
  std::size_t sightings = 0;
  for (auto _ : state) {
    auto lines = PackStore::placedSightings(r.times, r.frames, r.texts, r.links, r.fast);
    sightings = 0;
    for (const auto& line : lines) sightings += line.sightings.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sightings"] = static_cast<double>(sightings);
}
BENCHMARK(BM_PlaceAnHour)->Unit(benchmark::kMillisecond);

// The recording as the recorder stores it: its boxes with their texts.
std::vector<recorder::Frame> written(const Recording& r) {
  std::vector<recorder::Frame> frames(r.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].time = r.times[i];
    frames[i].stamp = static_cast<std::int64_t>(i);
    if (!r.frames[i]) continue;
    frames[i].boxes.emplace();
    for (const auto& box : *r.frames[i]) frames[i].boxes->push_back({r.texts[box.text], box.rect});
  }
  return frames;
}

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
    recent.append(7, written(hourOfFrames()));
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto handle = AgentIndex::open(folder.path().string());
    state.ResumeTiming();
    auto view = handle->open(7);
    if (!view) {
      state.SkipWithError("the open recording could not be read");
      break;
    }
    lines = view->lines.size();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LoadAndPlaceAnHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
