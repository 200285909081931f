// The sql and schema tools, and what the tools share.
#include <cmath>

#include "console/ValueText.h"
#include "mcp/EmbeddedSchema.h"
#include "mcp/Tools.h"

namespace Tools {
namespace {

constexpr std::int64_t kDefaultMaxRows = 10000;

}  // namespace

json textResult(std::initializer_list<std::string_view> blocks, bool failed) {
  json content = json::array();
  for (std::string_view block : blocks) content.push_back({{"type", "text"}, {"text", block}});
  json result = {{"content", std::move(content)}};
  if (failed) result["isError"] = true;
  return result;
}

json valueJson(const AgentIndex::Value& value) {
  struct Visitor {
    json operator()(std::monostate) const { return nullptr; }
    json operator()(std::int64_t integer) const { return integer; }
    json operator()(double real) const {
      if (std::isinf(real)) return real > 0 ? "inf" : "-inf";
      return real;
    }
    json operator()(const std::string& text) const { return text; }
    json operator()(AgentIndex::BlobSize blob) const { return {{"blob_bytes", blob.bytes}}; }
  };
  return std::visit(Visitor{}, value);
}

double realOf(const AgentIndex::Value& value) {
  if (auto* real = std::get_if<double>(&value)) return *real;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  return 0;
}

json sightingJson(std::int64_t recording, const std::vector<AgentIndex::Value>& row, std::size_t at) {
  return {{"recording", recording},
          {"line", valueJson(row[at])},
          {"start", valueJson(row[at + 1])},
          {"end", valueJson(row[at + 2])},
          {"text", valueJson(row[at + 3])},
          {"box",
           {{"x", valueJson(row[at + 4])},
            {"y", valueJson(row[at + 5])},
            {"w", valueJson(row[at + 6])},
            {"h", valueJson(row[at + 7])}}}};
}

json sql(AgentIndex& index, const ToolCatalog::ToolCall& call) {
  std::int64_t maxRows = ToolCatalog::integer(call, "max_rows").value_or(kDefaultMaxRows);
  AgentIndex::Typed answer = index.runTyped(*ToolCatalog::text(call, "statement"), {}, maxRows, true);
  json rows = json::array();
  for (const auto& row : answer.rows) {
    json values = json::array();
    for (const auto& value : row) values.push_back(valueJson(value));
    rows.push_back(std::move(values));
  }
  json result =
      answer.printed.more
          ? textResult({answer.printed.text.view(), "(more rows not shown: add LIMIT/OFFSET or raise max_rows)"})
          : textResult({answer.printed.text.view()});
  result["structuredContent"] = {{"columns", answer.columns}, {"rows", std::move(rows)}, {"more", answer.printed.more}};
  return result;
}

json schema() {
  json result = textResult({kEmbeddedSchema});
  result["structuredContent"] = {{"text", kEmbeddedSchema}};
  return result;
}

}  // namespace Tools
