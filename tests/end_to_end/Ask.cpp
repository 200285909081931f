/*
 * Runs statements on an AgentIndex and turns what comes back into values a test can compare. A
 * Failure thrown by a statement becomes text in the Reply, so tests can expect it. The screen_text
 * reader builds on that: it selects ten columns in a fixed order and converts their text cells by
 * position.
 */
#include "Ask.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace end_to_end {

std::shared_ptr<AgentIndex> openFolder(const std::filesystem::path& folder) {
  auto index = AgentIndex::open(folder.string());
  EXPECT_TRUE(index) << "the folder " << folder << " didn't open";
  return index;
}

Reply ask(AgentIndex& index, const std::string& sql, const std::vector<AgentIndex::Argument>& arguments) {
  Reply reply;
  try {
    reply.answer = index.run(sql, arguments, -1);
  } catch (const Failure& failure) {
    // The answer keeps no rows in this case, so textRows returns the failure with an empty list.
    reply.failure = failure.description();
  }
  return reply;
}

void PrintTo(const TextRow& row, std::ostream* out) {
  *out << "{segment " << row.segment << ", line " << row.line << ", sighting " << row.sighting << ", " << row.start
       << "…" << row.end << ", \"" << row.text << "\", box " << row.x << " " << row.y << " " << row.w << " " << row.h
       << "}";
}

namespace {

double real(const std::optional<std::string>& cell) { return cell ? std::strtod(cell->c_str(), nullptr) : 0.0; }
// A NULL becomes -1, which stays distinct from line or sighting 0.
std::int64_t integer(const std::optional<std::string>& cell) {
  return cell ? std::strtoll(cell->c_str(), nullptr, 10) : -1;
}

}  // namespace

TextRows textRows(AgentIndex& index, const std::string& rest, const std::vector<AgentIndex::Argument>& arguments) {
  Reply reply = ask(index, "SELECT segment_id, line, rowid, start, \"end\", text, x, y, w, h FROM screen_text " + rest,
                    arguments);
  TextRows result;
  result.failure = reply.failure;
  for (const auto& cells : reply.answer.rows) {
    TextRow row;
    row.segment = integer(cells[0]);
    row.line = integer(cells[1]);
    std::int64_t rowid = integer(cells[2]);
    // The rowid packs the recording above the low 32 bits and the sighting within them: recording
    // 2, sighting 3 is 2 * 4294967296 + 3 = 8589934595.
    EXPECT_EQ(rowid >> 32, row.segment) << "the rowid of a row of recording " << row.segment;
    row.sighting = rowid & 0xFFFFFFFF;
    row.start = real(cells[3]);
    row.end = real(cells[4]);
    row.text = cells[5].value_or("<NULL>");
    EXPECT_TRUE(cells[6] && cells[7] && cells[8] && cells[9]) << "a row without a box: " << row.text;
    recorder::Box box = recorder::boxOf({real(cells[6]), real(cells[7]), real(cells[8]), real(cells[9])});
    row.x = box.x;
    row.y = box.y;
    row.w = box.w;
    row.h = box.h;
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace end_to_end
