// The search tool: a statement over screen_text, newest sightings first, a
// page at a time.
//
// screen_text orders its rows by start itself (ORDER BY start DESC alone is
// consumed, so a page costs little more than its rows), but sightings that
// begin at the same frame share a start, and their order among themselves
// is not fixed. A page is therefore read on past its last row to the end of
// that row's start, and sorted by start and rowid: the same rows, in the
// same order, as ORDER BY start DESC, rowid DESC would give, and a cursor of
// (start, rowid) that pages on without a gap or a repeat.
#include <algorithm>
#include <limits>

#include "console/ValueText.h"
#include "mcp/SearchCursor.h"
#include "mcp/Tools.h"

namespace Tools {
namespace {

constexpr std::int64_t kDefaultLimit = 20;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const char* const kStatement =
    "SELECT segment_id, line, start, \"end\", text, x, y, w, h, rowid FROM screen_text\n"
    "WHERE query = ?1 AND start <= ?2 AND \"end\" >= ?3 ORDER BY start DESC";
const std::vector<std::string> kShownColumns = {"segment_id", "line", "start", "end", "text", "x", "y", "w", "h"};
constexpr std::size_t kStart = 2;
constexpr std::size_t kRowid = 9;

using Row = std::vector<AgentIndex::Value>;

std::int64_t rowidOf(const Row& row) {
  auto* rowid = std::get_if<std::int64_t>(&row[kRowid]);
  return rowid ? *rowid : 0;
}

struct Page {
  std::vector<Row> rows;
  bool more = false;
};

// The first `limit` sightings after `cursor`, and whether more follow.
Page page(AgentIndex& index, const ToolCatalog::ToolCall& call, std::size_t limit,
          const std::optional<SearchCursor>& cursor) {
  double until = ToolCatalog::number(call, "until").value_or(kInfinity);
  if (cursor) until = std::min(until, cursor->start);
  double since = ToolCatalog::number(call, "since").value_or(-kInfinity);
  Page page;
  index.runEach(kStatement, {*ToolCatalog::text(call, "query"), until, since}, false, [&](Row& row) {
    double start = realOf(row[kStart]);
    if (cursor && !cursor->before(start, rowidOf(row))) return true;
    if (page.rows.size() >= limit && start < realOf(page.rows[limit - 1][kStart])) {
      page.more = true;
      return false;
    }
    page.rows.push_back(std::move(row));
    return true;
  });
  std::stable_sort(page.rows.begin(), page.rows.end(), [](const Row& a, const Row& b) {
    double startA = realOf(a[kStart]), startB = realOf(b[kStart]);
    return startA != startB ? startA > startB : rowidOf(a) > rowidOf(b);
  });
  if (page.rows.size() > limit) {
    page.rows.resize(limit);
    page.more = true;
  }
  return page;
}

}  // namespace

json search(AgentIndex& index, const ToolCatalog::ToolCall& call) {
  auto limit = static_cast<std::size_t>(ToolCatalog::integer(call, "limit").value_or(kDefaultLimit));
  std::optional<SearchCursor> cursor;
  if (auto text = ToolCatalog::text(call, "cursor")) cursor = SearchCursor::read(*text);
  Page found = page(index, call, limit, cursor);

  OutputText text;
  appendHeader(text, kShownColumns);
  json sightings = json::array();
  for (const Row& row : found.rows) {
    appendRow(text, Row(row.begin(), row.begin() + kRowid));
    auto* recording = std::get_if<std::int64_t>(&row[0]);
    sightings.push_back(sightingJson(recording ? *recording : 0, row, 1));
  }
  json structured = {{"sightings", std::move(sightings)}, {"more", found.more}};
  json result;
  if (found.more) {
    const Row& last = found.rows.back();
    std::string next = SearchCursor{realOf(last[kStart]), rowidOf(last)}.text();
    structured["next_cursor"] = next;
    result = textResult({text.view(),
                         "More sightings, further back: call search again with the same query and "
                         "cursor \"" +
                             next + "\"."});
  } else {
    result = textResult({text.view()});
  }
  result["structuredContent"] = std::move(structured);
  return result;
}

}  // namespace Tools
