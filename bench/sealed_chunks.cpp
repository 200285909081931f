// bench_sealed_chunks: the LZFSE decoder on what a sealed store really holds.
// Every text chunk (seg_text) and every boxes BLOB (seg_boxes) of a medium
// sample store, each decoded into its own buffer of exactly its size, beside
// memcpy of the same sizes into the same buffers as the ceiling, and beside
// pack::plain, the call the product makes (it also walks the block
// headers and allocates the content). MB/s of output.
//
// Each figure is the median of 7 rounds; a round times one batch of each
// column in turn, a batch repeating whole passes over the workload for at
// least 0.3 s of this thread's CPU time (see CpuRate.h), so a machine whose
// speed drifts moves all columns of a round alike.
//
// The store is written once by kestrin-sample (the one built beside this
// program) into $KESTRIN_BENCH_STORES/sealed-chunks-medium, by default under
// build/bench-stores, and reused. Chunks stored raw (compression did not pay)
// hold no stream and are left out; their number is printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CpuRate.h"
#include "base/ByteReader.h"
#include "base/Sqlite.h"
#include "base/lzfse/Lzfse.h"
#include "pack/Plain.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr double kBatchSeconds = 0.3;

fs::path storeFolder() {
  const char* stores = std::getenv("KESTRIN_BENCH_STORES");
  return fs::path(stores != nullptr ? stores : "build/bench-stores") / "sealed-chunks-medium";
}

bool writeStoreOnce(const fs::path& folder) {
  if (fs::exists(folder / "kestrin.sqlite")) return true;
  // kestrin-sample sits in the build folder, one above bench/.
  const fs::path sample = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kestrin-sample";
  std::printf("writing the medium sample store into %s (once)\n", folder.c_str());
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of + that starts with a literal.
  std::string command = "'";
  for (const std::string& piece : {sample.string(), std::string("' --out '"), folder.string(),
                                   std::string("' --size medium --seed 1 --force >/dev/null")}) {
    command += piece;
  }
  return std::system(command.c_str()) == 0;
}

// One stored BLOB: the wrapper's LZFSE stream and the content it holds.
struct Sample {
  Bytes blob;
  std::size_t streamAt = 0;  // after the wrapper's length
  Bytes content;

  std::span<const std::uint8_t> stream() const { return std::span(blob).subspan(streamAt); }
  bool lzvn() const { return stream().size() >= 4 && std::memcmp(stream().data(), "bvxn", 4) == 0; }
};

struct Workload {
  std::string name;
  std::vector<Sample> samples;
  int storedRaw = 0;

  std::size_t outputBytes() const {
    std::size_t bytes = 0;
    for (const Sample& s : samples) bytes += s.content.size();
    return bytes;
  }
};

// The BLOBs of `sql`'s first column that hold a stream, with their content
// as pack::plain reads it.
Workload readWorkload(sqlite3* db, const std::string& name, const char* sql) {
  Workload workload{name, {}, 0};
  const sql::Statement statement = sql::Statement::prepare(db, sql);
  sql::Use row(statement.get());
  while (row.next()) {
    Sample s;
    const auto blob = row.blob(0);
    s.blob.assign(blob.begin(), blob.end());
    Reader reader(s.blob);
    const std::uint64_t length = reader.varint64();
    s.streamAt = reader.position();
    if (reader.failed() || length == s.blob.size() - s.streamAt) {
      ++workload.storedRaw;
      continue;
    }
    auto content = pack::plain(s.blob);
    if (!content || content->size() != length) {
      std::printf("%s: a BLOB does not decode\n", name.c_str());
      std::exit(1);
    }
    s.content = std::move(*content);
    workload.samples.push_back(std::move(s));
  }
  return workload;
}

Workload onlyLzvn(const Workload& all, bool lzvn, const std::string& name) {
  Workload part{name, {}, 0};
  for (const Sample& s : all.samples) {
    if (s.lzvn() == lzvn) part.samples.push_back(s);
  }
  return part;
}

struct Rates {
  double decode, copy, plain;
};

Rates measure(const Workload& w) {
  std::vector<Bytes> buffers;
  for (const Sample& s : w.samples) buffers.emplace_back(s.content.size());
  auto decodeAll = [&] {
    for (std::size_t i = 0; i < w.samples.size(); ++i) lzfse::decode(w.samples[i].stream(), buffers[i]);
    bench::keep(buffers.data());
  };
  auto copyAll = [&] {
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
      std::memcpy(buffers[i].data(), w.samples[i].content.data(), buffers[i].size());
    }
    bench::keep(buffers.data());
  };
  auto plainAll = [&] {
    for (const Sample& s : w.samples) bench::keep(pack::plain(s.blob)->data());
  };
  const std::size_t bytes = w.outputBytes();
  std::vector<double> decode, copy, plain;
  for (int round = 0; round < kRounds; ++round) {
    decode.push_back(bench::batchMegabytesPerSecond(bytes, kBatchSeconds, decodeAll));
    copy.push_back(bench::batchMegabytesPerSecond(bytes, kBatchSeconds, copyAll));
    plain.push_back(bench::batchMegabytesPerSecond(bytes, kBatchSeconds, plainAll));
  }
  // The decoded bytes must be the content, or the figures mean nothing.
  decodeAll();
  for (std::size_t i = 0; i < w.samples.size(); ++i) {
    if (buffers[i] != w.samples[i].content) {
      std::printf("%s: DECODED BYTES DIFFER\n", w.name.c_str());
      std::exit(1);
    }
  }
  return {bench::median(decode), bench::median(copy), bench::median(plain)};
}

void report(const Workload& w) {
  std::vector<std::size_t> sizes;
  for (const Sample& s : w.samples) sizes.push_back(s.content.size());
  std::sort(sizes.begin(), sizes.end());
  const Rates r = measure(w);
  std::printf("%-14s %6zu %6zu %8.2f %9.0f %9.0f %9.0f %7.1f%%\n", w.name.c_str(), w.samples.size(),
              sizes.empty() ? 0 : sizes[sizes.size() / 2], static_cast<double>(w.outputBytes()) / 1e6, r.decode, r.copy,
              r.plain, 100.0 * r.decode / r.copy);
}

}  // namespace

int main() {
  const fs::path folder = storeFolder();
  fs::create_directories(folder);
  if (!writeStoreOnce(folder)) {
    std::fprintf(stderr, "bench_sealed_chunks: kestrin-sample failed\n");
    return 1;
  }
  const auto db = sql::Connection::open((folder / "kestrin.sqlite").string(), SQLITE_OPEN_READONLY);
  if (!db) {
    std::fprintf(stderr, "bench_sealed_chunks: cannot open %s\n", folder.c_str());
    return 1;
  }
  const Workload text = readWorkload(db.get(), "text chunks", "SELECT chunk FROM seg_text ORDER BY id");
  const Workload boxes = readWorkload(db.get(), "boxes BLOBs", "SELECT boxes FROM seg_boxes ORDER BY segment_id");
  std::printf("store %s: %d text chunks and %d boxes BLOBs stored raw, left out\n", folder.c_str(), text.storedRaw,
              boxes.storedRaw);
  std::printf("median of %d rounds, MB/s of output in CPU time\n", kRounds);
  std::printf("%-14s %6s %6s %8s %9s %9s %9s %8s\n", "workload", "BLOBs", "median", "MB", "decode", "memcpy", "plain",
              "of cpy");
  report(text);
  report(onlyLzvn(text, true, "  LZVN"));
  report(onlyLzvn(text, false, "  other"));
  report(boxes);
  return 0;
}
