/*
 * Stores one frame through a bound insert, writing NULL where the frame has no context, input or
 * stamp, and hands back the new row's id.
 */
#include "FrameRows.h"

namespace recorder {

std::int64_t insertFrame(WriteConnection& db, std::int64_t segment, std::int64_t index, const Frame& frame) {
  sql::Use use = db.statement(
      "INSERT INTO frames(segment_id, frame_index, time, context_id, ocr_state, input, win_x, win_y, win_w, win_h, "
      "display_id, link, stamp) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  use.bind(1, segment).bind(2, index).bind(3, frame.time);
  frame.contextId ? use.bind(4, *frame.contextId) : use.bindNull(4);
  use.bind(5, frame.ocrState);
  frame.input ? use.bindText(6, *frame.input) : use.bindNull(6);
  use.bind(7, frame.window.x).bind(8, frame.window.y).bind(9, frame.window.width).bind(10, frame.window.height);
  use.bind(11, frame.displayId).bind(12, frame.link);
  frame.stamp ? use.bind(13, *frame.stamp) : use.bindNull(13);
  db.run(use);
  // SQLite keeps this id per connection, so it has to be read before another insert runs on the
  // same one.
  return sqlite3_last_insert_rowid(db.get());
}

}  // namespace recorder
