// IndexWriter: writes kestrin.sqlite, the index, in pack form.
//
// Creating one creates the schema (the pack tables, the recorder's own
// store_state, segments and frames) unless it is there. `seal` writes a batch
// of sealed recordings the way the recorder seals them: in one transaction,
// lines numbered on from `numbering.next` in the order given, each recording
// in the current part until the part holds `partSize` recordings, and one new
// `numbering.generation` for the batch, so a reader that holds line numbers
// or parts knows to read them again.
//
// Owns its connection. One thread at a time; other processes may read the
// index meanwhile (they see a batch whole or not at all).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>

#include "Failure.h"
#include "Model.h"
#include "WordCounter.h"
#include "WriteConnection.h"

namespace recorder {

class IndexWriter {
 public:
  struct Options {
    std::int64_t partSize = 2048;   // recordings per full-text part
    std::size_t chunkLines = 64;    // a text chunk holds at most this many lines
    std::size_t chunkBytes = 4096;  // and is closed once its texts reach this size
  };

  // What a batch wrote.
  struct Totals {
    std::int64_t recordings = 0, lines = 0, sightings = 0, frames = 0, passages = 0;
  };

  explicit IndexWriter(const std::filesystem::path& path);
  IndexWriter(const std::filesystem::path& path, Options options);

  // One sealing batch: a transaction that seals recordings in the order they
  // are added and ends with one new generation. Recordings are written as
  // they are added, so a large batch need not be held in memory. Nothing of
  // the batch is kept unless it is committed. Throws Failure when a recording
  // is already sealed or a write fails.
  class Batch {
   public:
    explicit Batch(IndexWriter& writer);
    void add(const Recording& recording);
    Totals commit();
    const Totals& totals() const { return totals_; }

   private:
    friend class IndexWriter;
    IndexWriter& writer_;
    WriteConnection::Transaction transaction_;
    std::int64_t next_ = 1;                       // the next line number
    std::int64_t part_ = 0;                       // the part being filled
    std::int64_t inPart_ = 0;                     // recordings in it so far
    std::map<std::int64_t, std::int64_t> parts_;  // part -> recordings, for the parts touched
    Totals totals_;
  };

  // Seals the recordings in this order as one batch.
  Totals seal(std::span<const Recording* const> recordings);
  Totals seal(const Recording& recording);

  // Gives recording `id` a row in `segments`, as the recorder does when it
  // starts a recording (sealed 0), or marks it sealed (1). A recording marked
  // sealed whose frames are still in the recent database is read only from
  // the index.
  void markSegment(std::int64_t id, bool sealed);

  sqlite3* connection() const { return db_.get(); }

 private:
  void createSchema();
  std::int64_t partFor(Batch& batch);
  void writeTimes(const Recording& recording, std::int64_t part);
  void writeFrames(const Recording& recording);
  void writeSegment(const Recording& recording);
  void writeLines(const Recording& recording, std::int64_t first, std::int64_t part);
  void writeChunks(std::span<const Line> lines, std::int64_t first);
  std::int64_t writeFullText(std::span<const Line> lines, std::int64_t first, std::int64_t part);
  void finish(const Batch& batch);

  WriteConnection db_;
  Options options_;
  std::unique_ptr<WordCounter> words_;
};

}  // namespace recorder
