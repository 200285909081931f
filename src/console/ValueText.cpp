/*
 * Turns values already held into the lines of an answer: valueText makes each cell's text and
 * appendRow joins the cells.
 */
#include "console/ValueText.h"

#include "console/RealText.h"

std::string blobText(std::int64_t bytes) { return "<blob " + std::to_string(bytes) + " bytes>"; }

void appendHeader(OutputText& text, const std::vector<std::string>& columns) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) text.append('\t');
    text.append(columns[c]);
  }
  text.append('\n');
}

std::string valueText(const AgentIndex::Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    // Copied into a string because the view points into a temporary IntegerText.
    std::string operator()(std::int64_t integer) const { return std::string(IntegerText(integer).view()); }
    std::string operator()(double real) const { return realText(real); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(AgentIndex::BlobSize blob) const { return blobText(blob.bytes); }
  };
  return std::visit(Visitor{}, value);
}

void appendRow(OutputText& text, const std::vector<AgentIndex::Value>& row) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    // The tab depends on position, not content, so NULL keeps its column: 1, NULL, "a" becomes
    // "1", tab, tab, "a".
    if (c > 0) text.append('\t');
    text.appendCell(valueText(row[c]));
  }
  text.append('\n');
}
