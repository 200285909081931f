// The screen_at tool: the last frame captured at or before a moment, and the
// sightings of its recording that span that frame's time, which are the
// lines the frame showed, in reading order. One statement, so that the frame
// and its lines come from one state of the databases.
#include <algorithm>

#include "console/ValueText.h"
#include "mcp/Tools.h"

namespace Tools {
namespace {

const char* const kStatement =
    "SELECT f.segment_id, f.frame_index, f.time, s.line, s.start, s.\"end\", s.text, s.x, s.y, s.w, s.h\n"
    "FROM (SELECT segment_id, frame_index, time FROM frames WHERE time <= ?1 ORDER BY time DESC LIMIT 1) AS f\n"
    "LEFT JOIN screen_text AS s ON s.segment_id = f.segment_id AND s.start <= f.time AND s.\"end\" >= f.time";
const std::vector<std::string> kShownColumns = {"segment_id", "line", "start", "end", "text", "x", "y", "w", "h"};
// Where a row's sighting begins (its line), and its box's y.
constexpr std::size_t kLine = 3;
constexpr std::size_t kX = 7, kY = 8, kH = 10;

using Row = std::vector<AgentIndex::Value>;

// Top to bottom, then left to right. Boxes of one visual row seldom share
// their top exactly, so a box whose middle is within the height of the
// first box of the row being laid out joins that row.
void readingOrder(std::vector<Row>& rows) {
  auto byTop = [](const Row& a, const Row& b) {
    double ya = realOf(a[kY]), yb = realOf(b[kY]);
    return ya != yb ? ya < yb : realOf(a[kX]) < realOf(b[kX]);
  };
  std::stable_sort(rows.begin(), rows.end(), byTop);
  auto begin = rows.begin();
  while (begin != rows.end()) {
    double bottom = realOf((*begin)[kY]) + realOf((*begin)[kH]);
    auto end = std::find_if(begin + 1, rows.end(),
                            [&](const Row& row) { return realOf(row[kY]) + realOf(row[kH]) / 2 > bottom; });
    std::stable_sort(begin, end, [](const Row& a, const Row& b) { return realOf(a[kX]) < realOf(b[kX]); });
    begin = end;
  }
}

}  // namespace

json screenAt(AgentIndex& index, const ToolCatalog::ToolCall& call) {
  double time = *ToolCatalog::number(call, "time");
  std::vector<Row> rows;
  index.runEach(kStatement, {time}, false, [&](Row& row) {
    rows.push_back(std::move(row));
    return true;
  });
  json structured = {{"time", time}, {"frame", nullptr}, {"lines", json::array()}};
  if (rows.empty()) {
    json result = textResult({"No frame was captured at or before this time."});
    result["structuredContent"] = std::move(structured);
    return result;
  }
  auto* recording = std::get_if<std::int64_t>(&rows[0][0]);
  std::int64_t segment = recording ? *recording : 0;
  AgentIndex::Value frameIndex = rows[0][1], frameTime = rows[0][2];
  structured["frame"] = {
      {"recording", segment}, {"frame_index", valueJson(frameIndex)}, {"time", valueJson(frameTime)}};
  // A frame without text comes back as one row without a sighting.
  std::erase_if(rows, [](const Row& row) { return std::holds_alternative<std::monostate>(row[kLine]); });
  readingOrder(rows);

  OutputText text;
  appendHeader(text, kShownColumns);
  for (const Row& row : rows) {
    Row shown{row[0]};
    shown.insert(shown.end(), row.begin() + kLine, row.end());
    appendRow(text, shown);
    structured["lines"].push_back(sightingJson(segment, row, kLine));
  }
  std::string frame = "Frame " + valueText(frameIndex) + " of recording " + std::to_string(segment) + ", captured at " +
                      valueText(frameTime) + "; its lines in reading order:";
  json result = textResult({frame, text.view()});
  result["structuredContent"] = std::move(structured);
  return result;
}

}  // namespace Tools
