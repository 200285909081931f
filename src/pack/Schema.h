// The index database's pack form: the statements that create its tables and
// the format version of sealed recordings. The recorder's writer runs these
// statements; the reading side only relies on the tables they make.
//
// The texts are kept exactly as the recorder has always written them, line
// breaks and indentation included, since SQLite keeps them verbatim in
// sqlite_master.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// The format a recording is sealed in (seg_times.version), and the range of
// formats this build reads. Separate numbers, so that a later build can read
// older formats while writing a newer one.
inline constexpr std::int64_t formatVersion = 1;
inline constexpr std::int64_t oldestReadableVersion = 1;
inline constexpr std::int64_t newestReadableVersion = 1;

namespace schema {

// A statement broken over lines goes on after a line break and 37 spaces.
inline const std::string continued = "\n" + std::string(37, ' ');

// The tables of the pack form, in the order they are created.
inline const std::vector<std::string> packTables = {
    "CREATE TABLE IF NOT EXISTS seg_times(segment_id INTEGER PRIMARY KEY, frames INTEGER NOT NULL, part INTEGER "
    "NOT NULL, times BLOB NOT NULL," +
        continued + "version INTEGER NOT NULL DEFAULT 1);",
    "CREATE TABLE IF NOT EXISTS seg_lines(first INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL UNIQUE, lines "
    "INTEGER NOT NULL," +
        continued + "sightings INTEGER NOT NULL, frames INTEGER NOT NULL, part INTEGER NOT NULL," + continued +
        "start REAL NOT NULL, \"end\" REAL NOT NULL);",
    "CREATE TABLE IF NOT EXISTS numbering(next INTEGER NOT NULL, generation INTEGER NOT NULL DEFAULT 0);",
    "INSERT INTO numbering(next) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM numbering);",
    "CREATE TABLE IF NOT EXISTS seg_sight(segment_id INTEGER PRIMARY KEY, runs BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_boxes(segment_id INTEGER PRIMARY KEY, boxes BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_text(id INTEGER PRIMARY KEY, chunk BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS parts(part INTEGER PRIMARY KEY, recordings INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_passages(last INTEGER PRIMARY KEY, passages BLOB NOT NULL);",
};

// The index's further tables, which nothing in the query tool reads.
inline const std::vector<std::string> furtherTables = {
    "CREATE TABLE IF NOT EXISTS seg_frames(segment_id INTEGER PRIMARY KEY, contexts BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS context_segments(context_id INTEGER NOT NULL, segment_id INTEGER NOT NULL, "
    "PRIMARY KEY(context_id, segment_id)) WITHOUT ROWID;",
    "CREATE TABLE IF NOT EXISTS frame_text(id INTEGER PRIMARY KEY, time REAL NOT NULL, raw INTEGER NOT NULL, text "
    "BLOB NOT NULL);",
};

}  // namespace schema
}  // namespace pack
