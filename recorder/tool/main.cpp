// kestrin-sample: writes a storage folder of synthetic recordings for demos
// and benchmarks.
//
//   kestrin-sample --out DIR [--seed N] [--size small|medium|large]
//                  [--recordings N] [--open N] [--frames N] [--part-size N]
//                  [--force]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "Failure.h"
#include "IndexWriter.h"
#include "RecentWriter.h"
#include "Synthetic.h"

namespace {

struct Size {
  std::int64_t recordings;  // in all, open ones included
  std::int64_t open;
  int screens;  // per recording, on average
  // Sealed recordings per part of the index; parse() refuses less than 1, since main() divides by
  // it.
  std::int64_t partSize;
};

std::optional<Size> sizeNamed(std::string_view name) {
  if (name == "small") return Size{50, 2, 30, 16};
  if (name == "medium") return Size{400, 4, 80, 64};
  if (name == "large") return Size{2400, 8, 100, 256};
  return std::nullopt;
}

// A synthetic screen state is held for 1 to 3 frames half of the time and 3
// to 10 the other half: 4.25 frames on average. `--frames` asks for frames,
// the synthetic content is made of screens.
constexpr double kFramesPerScreen = 4.25;

// Turns the frames asked for into screens: 340 / 4.25 gives 80, the medium size's own, and 128 /
// 4.25 = 30.1 rounds to small's 30. The lower bound makes `--frames 0` one screen, and the upper
// one keeps the cast within an int.
int screensFor(std::int64_t frames) {
  return static_cast<int>(std::clamp<double>(std::round(static_cast<double>(frames) / kFramesPerScreen), 1.0, 1e6));
}

struct Arguments {
  std::filesystem::path out;
  std::uint64_t seed = 1;
  Size size = *sizeNamed("small");
  bool force = false;
};

// Ends the process with status 2, which sets a wrong command line apart from the status 1 of a run
// that failed. An empty `problem` prints the usage text alone.
[[noreturn]] void usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "kestrin-sample: " << problem << "\n";
  std::cerr << "usage: kestrin-sample --out DIR [--seed N] [--size small|medium|large] [--recordings N] [--open N]"
               " [--frames N] [--part-size N] [--force]\n"
               "  --frames N  about N frames per recording, on average (the size's own: small 128, medium 340,"
               " large 425)\n";
  std::exit(2);
}

// Reads a whole, non-negative decimal number or ends in usage(). `option` comes without its
// dashes, which the message adds.
std::int64_t number(std::string_view text, std::string_view option) {
  char* end = nullptr;
  std::string copy(text);
  long long value = std::strtoll(copy.c_str(), &end, 10);
  // strtoll stops at the first character it can't use, so "12x" leaves `end` on the x and is
  // refused. An empty text needs its own test, as `end` then points at the terminator just as
  // after a good number.
  if (copy.empty() || *end != '\0' || value < 0) usage("--" + std::string(option) + " takes a number");
  return value;
}

Arguments parse(int argc, char** argv) {
  Arguments arguments;
  // Held apart until every argument is read, so that a later --size doesn't overwrite them:
  // `--recordings 10 --size large` and the reverse order both give 10 recordings.
  std::optional<std::int64_t> recordings, open, frames, partSize;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    // The one option without a value, so it is handled before the next argument is taken as one.
    if (option == "--force") {
      arguments.force = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value for " + std::string(option));
    std::string_view value = argv[++i];
    if (option == "--out") {
      arguments.out = std::string(value);
    } else if (option == "--seed") {
      arguments.seed = static_cast<std::uint64_t>(number(value, "seed"));
    } else if (option == "--size") {
      auto size = sizeNamed(value);
      if (!size) usage("unknown size " + std::string(value));
      arguments.size = *size;
    } else if (option == "--recordings") {
      recordings = number(value, "recordings");
    } else if (option == "--open") {
      open = number(value, "open");
    } else if (option == "--frames") {
      frames = number(value, "frames");
    } else if (option == "--part-size") {
      partSize = number(value, "part-size");
    } else {
      usage("unknown option " + std::string(option));
    }
  }
  if (arguments.out.empty()) usage("--out is required");
  if (recordings) arguments.size.recordings = *recordings;
  if (open) arguments.size.open = *open;
  if (partSize) arguments.size.partSize = *partSize;
  if (frames) arguments.size.screens = screensFor(*frames);
  // Open recordings are part of the total, so the total grows to hold them: `--open 60` with the
  // small size's 50 gives 60 recordings, all open. This keeps main()'s sealed count from going
  // negative.
  if (arguments.size.open > arguments.size.recordings) arguments.size.recordings = arguments.size.open;
  if (arguments.size.partSize < 1) usage("--part-size must be at least 1");
  return arguments;
}

void prepareFolder(const Arguments& arguments) {
  std::filesystem::create_directories(arguments.out);
  auto index = arguments.out / "kestrin.sqlite";
  if (std::filesystem::exists(index) && !arguments.force) {
    std::cerr << "kestrin-sample: " << index.string() << " exists (use --force to replace it)\n";
    std::exit(1);
  }
  for (const char* name : {"kestrin.sqlite", "kestrin-recent.sqlite"}) {
    // The side files must go with their database, or SQLite could take an old journal or log for
    // one that belongs to the new file. remove() merely returns false for a name that isn't there.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(arguments.out / (std::string(name) + suffix));
    }
  }
}

}  // namespace

// Clears the folder before any writer opens a file in it, then writes the sealed recordings in one
// batch and the open ones after them, with ids and start times running on from one group to the
// next. A Failure on the way is printed and gives status 1.
int main(int argc, char** argv) {
  Arguments arguments = parse(argc, argv);
  prepareFolder(arguments);
  auto began = std::chrono::steady_clock::now();
  try {
    const Size& size = arguments.size;
    recorder::Synthetic synthetic(arguments.seed, {size.screens});
    recorder::IndexWriter index(arguments.out / "kestrin.sqlite", {size.partSize});
    recorder::IndexWriter::Batch batch(index);
    double start = 760000000.0;
    // Sealed recordings take the lowest ids and open ones the rest: the small size has 1 to 48
    // sealed, 49 and 50 open.
    std::int64_t sealedCount = size.recordings - size.open;
    for (std::int64_t id = 1; id <= sealedCount; ++id) {
      recorder::Recording recording = synthetic.recording(id, start, true);
      // The next recording starts after this one's last frame, with a gap that varies by id: 157
      // after id 1, 642 after id 6, 60 after id 7. A recording without frames has no last time, so
      // `start` stays as it is.
      if (!recording.frames.empty()) start = recording.frames.back().time + 60.0 + static_cast<double>(id % 7) * 97.0;
      batch.add(recording);
    }
    recorder::IndexWriter::Totals totals = batch.commit();
    std::int64_t openFrames = 0;
    if (size.open > 0) {
      recorder::RecentWriter recent(arguments.out / "kestrin-recent.sqlite");
      for (std::int64_t id = sealedCount + 1; id <= size.recordings; ++id) {
        recorder::Recording recording = synthetic.recording(id, start, false);
        if (!recording.frames.empty()) start = recording.frames.back().time + 60.0;
        // An open recording's id is marked in the index, while its frames go to the recent
        // database.
        index.markSegment(id, false);
        recent.append(id, recording.frames);
        openFrames += static_cast<std::int64_t>(recording.frames.size());
      }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Rounds up, as the last part may be partly filled: 48 sealed recordings at 16 a part make 3
    // parts, 49 make 4.
    std::int64_t parts = sealedCount == 0 ? 0 : (sealedCount + size.partSize - 1) / size.partSize;
    std::printf(
        "wrote %lld sealed recordings (%lld lines, %lld sightings, %lld frames, %lld passages, %lld parts) and %lld "
        "open "
        "recordings (%lld frames) to %s in %.1f s\n",
        static_cast<long long>(totals.recordings), static_cast<long long>(totals.lines),
        static_cast<long long>(totals.sightings), static_cast<long long>(totals.frames),
        static_cast<long long>(totals.passages), static_cast<long long>(parts), static_cast<long long>(size.open),
        static_cast<long long>(openFrames), arguments.out.string().c_str(), seconds);
  } catch (const recorder::Failure& failure) {
    std::cerr << "kestrin-sample: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
