// Small helpers for the pack store's tests: bytes from hex, tiny encoders of
// the stored layouts (written here, independently of the recorder's writer,
// so that a shared misreading can't hide), and a throw-away index database.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Sqlite.h"
#include "pack/Runs.h"
#include "pack/Schema.h"

namespace packtest {

using Bytes = std::vector<std::uint8_t>;

// "03 00 0A" -> {0x03, 0x00, 0x0A}; anything but hex digits separates bytes.
inline Bytes hex(std::string_view text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

inline void putVarint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void putZigzag(Bytes& out, std::int64_t value) {
  putVarint(out, (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

inline Bytes rawWrapped(const Bytes& content) {
  Bytes blob;
  putVarint(blob, content.size());
  blob.insert(blob.end(), content.begin(), content.end());
  return blob;
}

inline Bytes timesBlob(const std::vector<double>& times) {
  Bytes blob;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    auto bits = std::bit_cast<std::uint64_t>(times[i]);
    if (i == 0) {
      for (int b = 0; b < 8; ++b) blob.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    } else {
      putZigzag(blob, static_cast<std::int64_t>(bits - previous));
    }
    previous = bits;
  }
  return blob;
}

// One entry per line: its runs, or nothing for "the same as the line before".
using Line = std::optional<std::vector<pack::Runs::Run>>;

inline Bytes runsBlob(const std::vector<Line>& lines) {
  Bytes records;
  Bytes index;
  std::int64_t sightings = 0;
  std::int64_t lastCount = 0;
  std::uint64_t lastPosition = 0;
  std::int64_t lastSightings = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 16 == 0) {
      putVarint(index, records.size() - lastPosition);
      putVarint(index, static_cast<std::uint64_t>(sightings - lastSightings));
      lastPosition = records.size();
      lastSightings = sightings;
    }
    if (!lines[i]) {
      records.push_back(0);
    } else {
      putVarint(records, lines[i]->size() + 1);
      std::int32_t f0 = 0;
      for (const auto& run : *lines[i]) {
        putVarint(records, static_cast<std::uint64_t>(run.f0 - f0));
        putVarint(records, static_cast<std::uint64_t>(run.n - 1));
        f0 = run.f0;
      }
      lastCount = static_cast<std::int64_t>(lines[i]->size());
    }
    sightings += lastCount;
  }
  Bytes blob;
  putVarint(blob, lines.size());
  blob.insert(blob.end(), index.begin(), index.end());
  blob.insert(blob.end(), records.begin(), records.end());
  return blob;
}

inline Bytes chunkBlob(const std::vector<std::string>& texts) {
  Bytes content;
  putVarint(content, texts.size());
  for (const auto& text : texts) putVarint(content, text.size());
  for (const auto& text : texts) content.insert(content.end(), text.begin(), text.end());
  return rawWrapped(content);
}

// A folder under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pack-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A writable index database with the pack tables, filled with plain SQL.
class IndexFile {
 public:
  explicit IndexFile(const std::string& path)
      : connection(sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    exec("PRAGMA synchronous = OFF");  // a test's file needn't survive a crash
    for (const auto& statement : pack::schema::packTables) exec(statement);
  }

  void exec(const std::string& text) {
    if (auto message = sql::exec(connection.get(), text)) throw std::runtime_error(*message + " in " + text);
  }

  // Runs one statement with integer and BLOB arguments (?1, ?2, ...).
  template <typename... Arguments>
  void run(const std::string& text, const Arguments&... arguments) {
    auto statement = sql::Statement::prepare(connection.get(), text);
    if (!statement) throw std::runtime_error(sql::errorMessage(connection.get()) + " in " + text);
    sql::Use use(statement.get());
    int index = 0;
    (bindOne(use, ++index, arguments), ...);
    if (use.step() != SQLITE_DONE) throw std::runtime_error(sql::errorMessage(connection.get()) + " in " + text);
  }

  // A sealed recording with text: its place, times, runs and boxes (when
  // given). Its sightings count is not read by the store and is left 0.
  void addRecording(std::int64_t segment, std::int64_t first, const std::vector<Line>& lines,
                    const std::vector<double>& times, std::optional<Bytes> boxes = std::nullopt) {
    run("INSERT INTO seg_lines VALUES(?1, ?2, ?3, 0, ?4, 0, ?5, ?6)", first, segment,
        static_cast<std::int64_t>(lines.size()), static_cast<std::int64_t>(times.size()), times.front(), times.back());
    run("INSERT INTO seg_times(segment_id, frames, part, times) VALUES(?1, ?2, 0, ?3)", segment,
        static_cast<std::int64_t>(times.size()), timesBlob(times));
    run("INSERT INTO seg_sight VALUES(?1, ?2)", segment, runsBlob(lines));
    if (boxes) run("INSERT INTO seg_boxes VALUES(?1, ?2)", segment, *boxes);
  }

  sql::Connection connection;

 private:
  static void bindOne(sql::Use& use, int index, std::int64_t value) { use.bind(index, value); }
  static void bindOne(sql::Use& use, int index, int value) { use.bind(index, std::int64_t{value}); }
  static void bindOne(sql::Use& use, int index, double value) { use.bind(index, value); }
  static void bindOne(sql::Use& use, int index, const Bytes& value) { use.bindBlob(index, value); }
  static void bindOne(sql::Use& use, int index, const char* value) { use.bindText(index, value); }
};

}  // namespace packtest
