// The statements that create the recorder's own tables: store_state,
// segments and frames in the index, frames and frame_text in the recent
// database, and each part's full-text tables. They are shaped after what the
// query tool reads of them. The pack tables come from the pack store itself
// (pack::schema), so writer and reader can't disagree on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recorder::schema {

// The recorder's own tables in the index.
inline constexpr std::string_view indexOwn =
    "CREATE TABLE IF NOT EXISTS store_state(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "INSERT OR REPLACE INTO store_state(key, value) VALUES('mode', 'packs');\n"
    "CREATE TABLE IF NOT EXISTS segments(id INTEGER PRIMARY KEY, sealed INTEGER NOT NULL DEFAULT 0,\n"
    "                                    start REAL, \"end\" REAL, frames INTEGER NOT NULL DEFAULT 0);\n";

// A frames table (the same in both databases): the twelve columns the frames
// table shows, then the two the open recordings' reader uses.
inline constexpr std::string_view frames =
    "CREATE TABLE IF NOT EXISTS frames(id INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL, frame_index INTEGER NOT "
    "NULL,\n"
    "                                  time REAL NOT NULL, context_id INTEGER, ocr_state INTEGER, input,\n"
    "                                  win_x REAL, win_y REAL, win_w REAL, win_h REAL, display_id INTEGER,\n"
    "                                  link INTEGER, stamp INTEGER);\n"
    "CREATE INDEX IF NOT EXISTS frames_segment ON frames(segment_id, frame_index);\n"
    "CREATE INDEX IF NOT EXISTS frames_time ON frames(time);\n";

// The recent database's frame texts: at most one row per frame.
inline constexpr std::string_view frameText =
    "CREATE TABLE IF NOT EXISTS frame_text(frame_id INTEGER PRIMARY KEY, fast INTEGER, raw INTEGER, text BLOB, base "
    "INTEGER);\n";

// A part's two full-text tables, contentless, with the tokenizer whose
// counts the passages' word counts must agree with.
inline constexpr std::string_view tokenizer = "unicode61 remove_diacritics 2";
std::string lineTable(std::int64_t part);
std::string passageTable(std::int64_t part);
std::string createFullText(std::int64_t part);

}  // namespace recorder::schema
