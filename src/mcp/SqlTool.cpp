// The sql and schema tools, and what the tools share.
#include <cmath>

#include "console/ValueText.h"
#include "mcp/EmbeddedSchema.h"
#include "mcp/JsonRpc.h"
#include "mcp/JsonText.h"
#include "mcp/Tools.h"

namespace Tools {
namespace {

constexpr std::int64_t kDefaultMaxRows = 10000;

}  // namespace

// A failed tool call is still a result, marked by isError, and not a JSON-RPC error. The key is
// left out on success.
json textResult(std::initializer_list<std::string_view> blocks, bool failed) {
  json content = json::array();
  for (std::string_view block : blocks) content.push_back({{"type", "text"}, {"text", block}});
  json result = {{"content", std::move(content)}};
  if (failed) result["isError"] = true;
  return result;
}

// JSON has no infinity, so it is written as a string; a BLOB is given by its size alone.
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

// NULL, text and BLOBs count as 0, which gives sorting a number for each row.
double realOf(const AgentIndex::Value& value) {
  if (auto* real = std::get_if<double>(&value)) return *real;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  return 0;
}

// `at` is the index of the line column; start, end, text, x, y, w and h must follow it in that
// order. search passes 1 and reads up to column 8, screen_at passes 3 and reads up to column 10. A
// change to either SELECT has to keep this run of columns.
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

namespace {

// Integers, text and finite reals are written directly. NULL, infinities and BLOBs go through
// valueJson(), so both routes give them the same form.
void appendValue(JsonText& out, const AgentIndex::Value& value) {
  if (auto* integer = std::get_if<std::int64_t>(&value)) {
    out.integer(*integer);
  } else if (auto* text = std::get_if<std::string>(&value)) {
    out.string(*text);
  } else if (auto* real = std::get_if<double>(&value); real && std::isfinite(*real)) {
    out.real(*real);
  } else {
    out.value(valueJson(value));
  }
}

// {"columns": [...], "rows": [[...], ...], "more": ...}
void appendStructured(JsonText& out, const AgentIndex::Typed& answer) {
  out.raw(R"({"columns":)").value(answer.columns).raw(R"(,"rows":[)");
  for (std::size_t r = 0; r < answer.rows.size(); ++r) {
    // The comma goes before each row but the first, so no rows at all leaves a plain [].
    out.raw(r == 0 ? "[" : ",[");
    const auto& row = answer.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.raw(",");
      appendValue(out, row[c]);
    }
    out.raw("]");
  }
  // The brace after the flag closes the object opened with "columns".
  out.raw(R"(],"more":)").raw(answer.printed.more ? "true}" : "false}");
}

}  // namespace

json sql(AgentIndex& index, const ToolCatalog::ToolCall& call, bool structured) {
  std::int64_t maxRows = ToolCatalog::integer(call, "max_rows").value_or(kDefaultMaxRows);
  // The statement can be dereferenced unchecked because the catalog marks it as required and
  // checked() has refused calls without it.
  AgentIndex::Typed answer = index.runTyped(*ToolCatalog::text(call, "statement"), {}, maxRows, true);
  // The result as textResult() and structuredContent would make it, written
  // directly: the answer's text and its values are most of the reply.
  JsonText out;
  std::string_view text = answer.printed.text.view();
  // The answer's values can appear twice, once as text and once as JSON rows, so twice the text is
  // a fair first guess at the size.
  out.reserve(2 * text.size() + 256);
  out.raw(R"({"content":[{"type":"text","text":)").string(text);
  if (answer.printed.more) {
    // The leading brace closes the first block, and this second one is left open in turn. The "}]"
    // below then closes whichever block came last, with or without this note.
    out.raw(R"(},{"type":"text","text":)").string("(more rows not shown: add LIMIT/OFFSET or raise max_rows)");
  }
  out.raw("}]");
  if (structured) appendStructured(out.raw(R"(,"structuredContent":)"), answer);
  out.raw("}");
  return JsonRpc::encoded(std::move(out).take());
}

// Clients that read only content and those that read structuredContent get the same text.
json schema() {
  json result = textResult({kEmbeddedSchema});
  result["structuredContent"] = {{"text", kEmbeddedSchema}};
  return result;
}

}  // namespace Tools
