/*
 * Writes sealed recordings into the index database, one transaction per batch. A batch loads the
 * next line number and the part being filled, then moves them on as it inserts each recording's
 * times, frames, segment row, lines and full text. Line numbers tie the tables together: text
 * chunks, full-text rows and passage lists are keyed by numbers counted from the recording's first
 * line. The counters live in the batch until its commit stores them, just before the transaction
 * ends, so rows and numbering appear together.
 */
#include "IndexWriter.h"

#include <vector>

#include "Failure.h"
#include "FrameRows.h"
#include "Passage.h"
#include "Schema.h"
#include "SealedEncodings.h"
#include "pack/Schema.h"

namespace recorder {

IndexWriter::IndexWriter(const std::filesystem::path& path) : IndexWriter(path, Options{}) {}

IndexWriter::IndexWriter(const std::filesystem::path& path, Options options) : db_(path), options_(options) {
  if (options_.partSize < 1) throw Failure("a part holds at least one recording");
  // Nothing here needs to survive a power cut: a fixture is rewritten, not
  // recovered. A large cache keeps the frames' and full-text indexes in memory.
  db_.exec("PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;");
  createSchema();
  words_ = std::make_unique<WordCounter>(db_.get());
}

void IndexWriter::createSchema() {
  WriteConnection::Transaction transaction(db_);
  for (const std::string& statement : pack::schema::packTables) db_.exec(statement);
  for (const std::string& statement : pack::schema::furtherTables) db_.exec(statement);
  db_.exec(schema::indexOwn);
  db_.exec(schema::frames);
  transaction.commit();
}

IndexWriter::Totals IndexWriter::seal(const Recording& recording) {
  const Recording* one[] = {&recording};
  return seal(one);
}

IndexWriter::Totals IndexWriter::seal(std::span<const Recording* const> recordings) {
  Batch batch(*this);
  for (const Recording* recording : recordings) batch.add(*recording);
  return batch.commit();
}

// Members are initialised in declaration order, so the transaction is open before the counters are
// read here. An index with no parts yet keeps the defaults, part 0 with nothing in it.
IndexWriter::Batch::Batch(IndexWriter& writer) : writer_(writer), transaction_(writer.db_) {
  WriteConnection& db = writer_.db_;
  next_ = db.integer("SELECT next FROM numbering", 1);
  sql::Use last = db.statement("SELECT part, recordings FROM parts ORDER BY part DESC LIMIT 1");
  if (last.next()) {
    part_ = last.int64(0);
    inPart_ = last.int64(1);
  }
}

void IndexWriter::Batch::add(const Recording& recording) {
  std::int64_t part = writer_.partFor(*this);
  writer_.writeTimes(recording, part);
  writer_.writeFrames(recording);
  writer_.writeSegment(recording);
  // A recording without lines still takes a place in its part and gets its times, frames and
  // segment row, but uses up no line numbers.
  if (!recording.lines.empty()) {
    writer_.writeLines(recording, next_, part);
    totals_.passages += writer_.writeFullText(recording.lines, next_, part);
    next_ += static_cast<std::int64_t>(recording.lines.size());
  }
  totals_.recordings += 1;
  totals_.lines += static_cast<std::int64_t>(recording.lines.size());
  totals_.sightings += recording.sightingCount();
  totals_.frames += static_cast<std::int64_t>(recording.frames.size());
}

IndexWriter::Totals IndexWriter::Batch::commit() {
  writer_.finish(*this);
  transaction_.commit();
  return totals_;
}

void IndexWriter::markSegment(std::int64_t id, bool sealed) {
  // On a conflict just the flag changes, so the times and frame count of a recording already
  // written are kept.
  sql::Use use = db_.statement(
      "INSERT INTO segments(id, sealed) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET sealed = excluded.sealed");
  use.bind(1, id).bind(2, std::int64_t{sealed ? 1 : 0});
  db_.run(use);
}

// The part the next recording goes into; a new part gets its full-text tables.
std::int64_t IndexWriter::partFor(Batch& batch) {
  // With partSize 2 and part 0 holding 2 recordings, the next one moves to part 1 and resets the
  // count to 0, which is what makes the tables be created below. A part taken over half full from
  // an earlier batch has a count above 0, so its tables are left as they are.
  if (batch.inPart_ >= options_.partSize) {
    batch.part_ += 1;
    batch.inPart_ = 0;
  }
  if (batch.inPart_ == 0) db_.exec(schema::createFullText(batch.part_));
  batch.inPart_ += 1;
  batch.parts_[batch.part_] = batch.inPart_;
  return batch.part_;
}

void IndexWriter::writeTimes(const Recording& recording, std::int64_t part) {
  sql::Use use =
      db_.statement("INSERT INTO seg_times(segment_id, frames, part, times, version) VALUES(?1, ?2, ?3, ?4, ?5)");
  use.bind(1, recording.id).bind(2, static_cast<std::int64_t>(recording.frames.size())).bind(3, part);
  bindBytes(use, 4, encodeTimes(recording.frames));
  use.bind(5, pack::formatVersion);
  db_.run(use);
}

void IndexWriter::writeFrames(const Recording& recording) {
  for (std::size_t i = 0; i < recording.frames.size(); ++i) {
    insertFrame(db_, recording.id, static_cast<std::int64_t>(i), recording.frames[i]);
  }
}

void IndexWriter::writeSegment(const Recording& recording) {
  // markSegment may already have made this row, so a conflict fills it in and marks it sealed.
  sql::Use use = db_.statement(
      "INSERT INTO segments(id, sealed, start, \"end\", frames) VALUES(?1, 1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE "
      "SET sealed = 1, start = excluded.start, \"end\" = excluded.\"end\", frames = excluded.frames");
  use.bind(1, recording.id);
  if (recording.frames.empty()) {
    use.bindNull(2).bindNull(3);
  } else {
    use.bind(2, recording.frames.front().time).bind(3, recording.frames.back().time);
  }
  use.bind(4, static_cast<std::int64_t>(recording.frames.size()));
  db_.run(use);
}

void IndexWriter::writeLines(const Recording& recording, std::int64_t first, std::int64_t part) {
  const auto& frames = recording.frames;
  {
    sql::Use use = db_.statement(
        "INSERT INTO seg_lines(first, segment_id, lines, sightings, frames, part, start, \"end\") "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    use.bind(1, first).bind(2, recording.id).bind(3, static_cast<std::int64_t>(recording.lines.size()));
    use.bind(4, recording.sightingCount()).bind(5, static_cast<std::int64_t>(frames.size())).bind(6, part);
    // A recording with lines but no frames gets 0.0 for both times here, where its segments row
    // has NULL.
    use.bind(7, frames.empty() ? 0.0 : frames.front().time).bind(8, frames.empty() ? 0.0 : frames.back().time);
    db_.run(use);
  }
  {
    sql::Use use = db_.statement("INSERT INTO seg_sight(segment_id, runs) VALUES(?1, ?2)");
    use.bind(1, recording.id);
    bindBytes(use, 2, encodeRuns(recording.lines));
    db_.run(use);
  }
  {
    sql::Use use = db_.statement("INSERT INTO seg_boxes(segment_id, boxes) VALUES(?1, ?2)");
    use.bind(1, recording.id);
    bindBytes(use, 2, encodeBoxes(recording.lines));
    db_.run(use);
  }
  writeChunks(recording.lines, first);
}

// Several chunks per recording, so that reading one line's text decodes a
// few kilobytes, not the whole recording's text.
void IndexWriter::writeChunks(std::span<const Line> lines, std::int64_t first) {
  std::size_t begin = 0;
  while (begin < lines.size()) {
    std::size_t end = begin, bytes = 0;
    // The size is tested before a line is added, so a chunk can end above chunkBytes and a long
    // line is not split: with a limit of 4096, texts of 3000, 2000 and 10 bytes give a chunk of
    // 5000 and then one starting with the third.
    while (end < lines.size() && end - begin < options_.chunkLines && bytes < options_.chunkBytes) {
      bytes += lines[end++].text.size();
    }
    sql::Use use = db_.statement("INSERT INTO seg_text(id, chunk) VALUES(?1, ?2)");
    use.bind(1, first + static_cast<std::int64_t>(begin));
    bindBytes(use, 2, encodeChunk(lines.subspan(begin, end - begin)));
    db_.run(use);
    begin = end;
  }
}

// Indexes every line exactly once: inside its passage's document, or alone.
// Returns the number of passages.
std::int64_t IndexWriter::writeFullText(std::span<const Line> lines, std::int64_t first, std::int64_t part) {
  std::vector<Passage> passages = passagesOf(lines);
  std::vector<std::int64_t> words(lines.size(), 0);
  std::string passageInsert = "INSERT INTO " + schema::passageTable(part) + "(rowid, text) VALUES(?1, ?2)";
  std::string lineInsert = "INSERT INTO " + schema::lineTable(part) + "(rowid, text) VALUES(?1, ?2)";
  std::size_t next = 0;  // the first line not yet indexed
  auto alone = [&](std::size_t end) {
    for (; next < end; ++next) {
      sql::Use use = db_.statement(lineInsert);
      use.bind(1, first + static_cast<std::int64_t>(next)).bindText(2, lines[next].text);
      db_.run(use);
    }
  };
  for (const Passage& passage : passages) {
    alone(passage.first);
    for (std::size_t i = passage.first; i < passage.first + passage.count; ++i) words[i] = words_->count(lines[i].text);
    sql::Use use = db_.statement(passageInsert);
    use.bind(1, first + static_cast<std::int64_t>(passage.first)).bindText(2, passageText(lines, passage));
    db_.run(use);
    next = passage.first + passage.count;
  }
  alone(lines.size());
  if (!passages.empty()) {
    sql::Use use = db_.statement("INSERT INTO seg_passages(last, passages) VALUES(?1, ?2)");
    // The key is the recording's last line number, 106 in the case above. A recording without
    // passages gets no row.
    use.bind(1, first + static_cast<std::int64_t>(lines.size()) - 1);
    bindBytes(use, 2, encodePassages(lines.size(), passages, words));
    db_.run(use);
  }
  return static_cast<std::int64_t>(passages.size());
}

void IndexWriter::finish(const Batch& batch) {
  // These counts are totals for the part, not additions: a part that held 5 and gained 3 in this
  // batch is written as 8, replacing the old value.
  for (auto [part, recordings] : batch.parts_) {
    sql::Use use = db_.statement(
        "INSERT INTO parts(part, recordings) VALUES(?1, ?2) "
        "ON CONFLICT(part) DO UPDATE SET recordings = excluded.recordings");
    use.bind(1, part).bind(2, recordings);
    db_.run(use);
  }
  // Runs once per batch, so even one with no recordings raises the generation.
  sql::Use use = db_.statement("UPDATE numbering SET next = ?1, generation = generation + 1");
  use.bind(1, batch.next_);
  db_.run(use);
}

}  // namespace recorder
