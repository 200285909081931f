// bench_append_frames: appends frames to an open recording of a storage
// folder, one for each line read from standard input, and answers "ok" once
// each is committed: for benchmarks that time a question right after the
// recorder has written.
//
//   bench_append_frames FOLDER SEGMENT
//
// A frame comes 2 seconds after the recording's last, with a screen of 80
// lines of its own (self-contained, as the first frame a writer appends).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "Failure.h"
#include "RecentWriter.h"
#include "base/Sqlite.h"

namespace {

recorder::Frame nextFrame(sqlite3* db, std::int64_t segment, std::int64_t count) {
  sql::Statement last = sql::Statement::prepare(
      db, "SELECT coalesce(max(time), 0), coalesce(max(stamp), 0) FROM frames WHERE segment_id = " +
              std::to_string(segment));
  double time = 0;
  std::int64_t stamp = 0;
  if (last && sqlite3_step(last.get()) == SQLITE_ROW) {
    time = sqlite3_column_double(last.get(), 0);
    stamp = sqlite3_column_int64(last.get(), 1);
  }
  recorder::Frame frame;
  frame.time = time + 2.0;
  frame.stamp = stamp + 1;
  frame.boxes.emplace();
  for (int line = 0; line < 80; ++line) {
    frame.boxes->push_back({"appended frame " + std::to_string(count) + " line " + std::to_string(line),
                            {0.05, 0.01 + 0.012 * line, 0.4, 0.01}});
  }
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_append_frames FOLDER SEGMENT\n");
    return 2;
  }
  try {
    recorder::RecentWriter writer(std::filesystem::path(argv[1]) / "kestrin-recent.sqlite");
    std::int64_t segment = std::atoll(argv[2]);
    std::string line;
    for (std::int64_t count = 0; std::getline(std::cin, line); ++count) {
      recorder::Frame frame = nextFrame(writer.connection(), segment, count);
      writer.append(segment, std::span(&frame, 1));
      std::cout << "ok" << std::endl;
    }
  } catch (const recorder::Failure& failure) {
    std::fprintf(stderr, "bench_append_frames: %s\n", failure.what());
    return 1;
  }
}
