// The statements that create the recorder's databases.
//
// The pack tables are the reader's contract and must match its statements
// byte for byte; the recorder's own tables (store_state, segments, frames,
// and the recent database's frame_text) are ours, shaped after what the
// reader reads of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace recorder::schema {

// The pack tables, in the order they are created. A statement that goes on
// over a line break continues after 37 spaces.
inline constexpr std::array<std::string_view, 9> pack = {
    "CREATE TABLE IF NOT EXISTS seg_times(segment_id INTEGER PRIMARY KEY, frames INTEGER NOT NULL, part INTEGER NOT NULL, times BLOB NOT NULL,\n"
    "                                     version INTEGER NOT NULL DEFAULT 1);",
    "CREATE TABLE IF NOT EXISTS seg_lines(first INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL UNIQUE, lines INTEGER NOT NULL,\n"
    "                                     sightings INTEGER NOT NULL, frames INTEGER NOT NULL, part INTEGER NOT NULL,\n"
    "                                     start REAL NOT NULL, \"end\" REAL NOT NULL);",
    "CREATE TABLE IF NOT EXISTS numbering(next INTEGER NOT NULL, generation INTEGER NOT NULL DEFAULT 0);",
    "INSERT INTO numbering(next) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM numbering);",
    "CREATE TABLE IF NOT EXISTS seg_sight(segment_id INTEGER PRIMARY KEY, runs BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_boxes(segment_id INTEGER PRIMARY KEY, boxes BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_text(id INTEGER PRIMARY KEY, chunk BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS parts(part INTEGER PRIMARY KEY, recordings INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS seg_passages(last INTEGER PRIMARY KEY, passages BLOB NOT NULL);",
};

// The index's further tables, which the recorder keeps beside the pack.
inline constexpr std::array<std::string_view, 3> extras = {
    "CREATE TABLE IF NOT EXISTS seg_frames(segment_id INTEGER PRIMARY KEY, contexts BLOB NOT NULL);",
    "CREATE TABLE IF NOT EXISTS context_segments(context_id INTEGER NOT NULL, segment_id INTEGER NOT NULL, PRIMARY KEY(context_id, segment_id)) WITHOUT ROWID;",
    "CREATE TABLE IF NOT EXISTS frame_text(id INTEGER PRIMARY KEY, time REAL NOT NULL, raw INTEGER NOT NULL, text BLOB NOT NULL);",
};

// The recorder's own tables in the index.
inline constexpr std::string_view indexOwn =
    "CREATE TABLE IF NOT EXISTS store_state(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "INSERT OR REPLACE INTO store_state(key, value) VALUES('mode', 'packs');\n"
    "CREATE TABLE IF NOT EXISTS segments(id INTEGER PRIMARY KEY, sealed INTEGER NOT NULL DEFAULT 0,\n"
    "                                    start REAL, \"end\" REAL, frames INTEGER NOT NULL DEFAULT 0);\n";

// A frames table (the same in both databases): the twelve columns the frames
// table shows, then the two the open recordings' reader uses.
inline constexpr std::string_view frames =
    "CREATE TABLE IF NOT EXISTS frames(id INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL, frame_index INTEGER NOT NULL,\n"
    "                                  time REAL NOT NULL, context_id INTEGER, ocr_state INTEGER, input,\n"
    "                                  win_x REAL, win_y REAL, win_w REAL, win_h REAL, display_id INTEGER,\n"
    "                                  link INTEGER, stamp INTEGER);\n"
    "CREATE INDEX IF NOT EXISTS frames_segment ON frames(segment_id, frame_index);\n"
    "CREATE INDEX IF NOT EXISTS frames_time ON frames(time);\n";

// The recent database's frame texts: at most one row per frame.
inline constexpr std::string_view frameText =
    "CREATE TABLE IF NOT EXISTS frame_text(frame_id INTEGER PRIMARY KEY, fast INTEGER, raw INTEGER, text BLOB, base INTEGER);\n";

// A part's two full-text tables, contentless, with the tokenizer whose
// counts the passages' word counts must agree with.
inline constexpr std::string_view tokenizer = "unicode61 remove_diacritics 2";
std::string lineTable(std::int64_t part);
std::string passageTable(std::int64_t part);
std::string createFullText(std::int64_t part);

}  // namespace recorder::schema
