/*
 * One table, tools(), describes each tool, and both directions are driven by it: list() turns its
 * entries into the JSON schemas a client sees, and checked() holds a call's arguments against the
 * same entries. What is announced and what is accepted therefore change together. checked()
 * reports a refusal by throwing JsonRpc::Error and otherwise returns a ToolCall whose argument
 * names and types are settled. The tools then read it through text(), integer() and number(),
 * which rely on that check having been made.
 */
#include "mcp/ToolCatalog.h"

#include <cmath>
#include <limits>

#include "mcp/JsonRpc.h"
#include "mcp/SearchCursor.h"

namespace ToolCatalog {
namespace {

// The description in kTimeout states this number too, so change both together.
constexpr std::int64_t kDefaultTimeoutMs = 10000;
// 3600000 ms is 60 * 60 * 1000, one hour.
constexpr std::int64_t kLongestTimeoutMs = 3600000;

// The JSON type an argument must have. Bounds are looked at for kInteger only.
enum class Kind { kText, kInteger, kNumber };

// The table fills these fields by position, so a new field belongs at the end, with a default.
struct Parameter {
  const char* name;
  Kind kind;
  bool required;
  const char* description;
  // The full 64-bit range stands for "no bound": inputSchema() leaves out a bound that has this
  // default, and check() can't fail on it.
  std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
  std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  // A text's own check beyond its type, and what is said when it fails.
  bool (*accepts)(const std::string&) = nullptr;
  // Must be set wherever accepts is: check() makes a string of it, which a null pointer does not
  // allow.
  const char* refusal = nullptr;
};

// A plain function, so that it fits the accepts pointer. A text that read() refuses is turned down
// here, so by the time search parses the cursor again it gets a value.
bool isCursor(const std::string& text) { return SearchCursor::read(text).has_value(); }

// The description is a std::string because most are joined from shared paragraphs. outputSchema
// describes the tool's structuredContent and has to follow what the tool builds there.
struct Tool {
  const char* name;
  const char* title;
  std::string description;
  std::vector<Parameter> parameters;
  json outputSchema;
};

// Each tool takes this parameter. The minimum of 1 refuses zero and negative times.
const Parameter kTimeout{"timeout_ms",
                         Kind::kInteger,
                         false,
                         "How long the call may run, in milliseconds, before it is stopped with an error; "
                         "default 10000.",
                         1,
                         kLongestTimeoutMs};

// This paragraph and the next both end in a space, so they can be joined in either order: sql puts
// the times first, search the expressions.
const char* const kTimes =
    "Times are the recorder's frame times, in seconds, exactly as stored in screen_text.start and \"end\" and "
    "frames.time; the latest is SELECT time FROM frames ORDER BY time DESC LIMIT 1. ";
const char* const kExpressions =
    "Full-text expressions use SQLite's FTS5 syntax over words folded to lower case without diacritics: "
    "invoice; invoice paid (both words); invoice OR receipt; invoice NOT draft; \"due date\" (a phrase); inv* "
    "(a prefix); NEAR(invoice paid, 5); quote words that are operators or hold punctuation. ";

// Each number may be null because valueJson() gives null for a NULL column; all four keys are
// present even then.
json box() {
  json number = {{"type", {"number", "null"}}};
  return {{"type", "object"},
          {"properties", {{"x", number}, {"y", number}, {"w", number}, {"h", number}}},
          {"required", {"x", "y", "w", "h"}}};
}

// Has to match the keys that Tools::sightingJson() writes. search and screen_at share it.
json sighting() {
  return {{"type", "object"},
          {"properties",
           {{"recording", {{"type", "integer"}}},
            {"line", {{"type", "integer"}}},
            {"start", {{"type", "number"}}},
            {"end", {{"type", "number"}}},
            {"text", {{"type", {"string", "null"}}}},
            {"box", box()}}},
          {"required", {"recording", "line", "start", "end", "text", "box"}}};
}

// Built once, at first use, and kept until the process ends, so the references that named() hands
// out stay valid. Clients see the tools in the order written here.
const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = {
      {"sql",
       "SQL over the screen history",
       (std::string("Runs one read-only SQL statement (SQLite) over the screen history and answers its rows. "
                    "Tables: screen_text, one row per sighting of a line of text on screen (segment_id, line, "
                    "start, \"end\", text, x, y, w, h; its hidden column query takes a full-text expression: "
                    "WHERE query = 'invoice'), and frames, one row per captured frame (id, segment_id, "
                    "frame_index, time, ...). The schema tool lists every column. ") +
        kTimes + kExpressions +
        "Text content: a header line of column names, then one line per row, cells separated by tabs (NULL is "
        "an empty cell; a tab in a value is written as a space, a line feed as \xE2\x8F\x8E; BLOBs as "
        "<blob N bytes>). structuredContent: columns, rows of JSON values (a BLOB as {\"blob_bytes\": N}) and "
        "more, true when max_rows left rows out. One statement per call; nothing can be written."),
       {{"statement", Kind::kText, true, "One SQL statement: SELECT, WITH or a PRAGMA that reads."},
        {"max_rows", Kind::kInteger, false,
         "The most rows answered; default 10000, a negative number answers every row."},
        kTimeout},
       {{"type", "object"},
        {"properties",
         {{"columns", {{"type", "array"}, {"items", {{"type", "string"}}}}},
          {"rows", {{"type", "array"}, {"items", {{"type", "array"}}}}},
          {"more", {{"type", "boolean"}}}}},
        {"required", {"columns", "rows", "more"}}}},
      {"search",
       "Search the text seen on screen",
       (std::string("Finds where text was seen on screen: the sightings of lines that match a full-text "
                    "expression, newest first. A sighting is a line of text that stayed in one place over a "
                    "run of frames: its recording, its line number within the recording, start and end (the "
                    "times of its first and last frame), its text and its box (x, y, w, h as fractions of "
                    "the screen, from the top left corner). ") +
        kExpressions + kTimes +
        "since and until keep the sightings on screen at some time between them (end >= since, start <= "
        "until). When more sightings match, next_cursor is given: pass it as cursor, with the same query, to "
        "page further back in time. The rows are those of SELECT segment_id, line, start, \"end\", text, x, "
        "y, w, h FROM screen_text WHERE query = ... ORDER BY start DESC, rowid DESC."),
       {{"query", Kind::kText, true, "The full-text expression."},
        {"since", Kind::kNumber, false, "Only sightings still on screen at or after this time."},
        {"until", Kind::kNumber, false, "Only sightings that began at or before this time."},
        {"limit", Kind::kInteger, false, "The most sightings answered, 1 to 1000; default 20.", 1, 1000},
        {"cursor", Kind::kText, false, "next_cursor of an earlier answer, to go on from there.",
         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), isCursor,
         "cursor must be a next_cursor this server gave"},
        kTimeout},
       {{"type", "object"},
        {"properties",
         {{"sightings", {{"type", "array"}, {"items", sighting()}}},
          {"more", {{"type", "boolean"}}},
          {"next_cursor", {{"type", "string"}}}}},
        {"required", {"sightings", "more"}}}},
      {"screen_at",
       "The screen at a moment",
       (std::string("What was on screen at a moment: the lines of the last frame captured at or before time, "
                    "in reading order (top to bottom, then left to right), each with its box (x, y, w, h as "
                    "fractions of the screen, from the top left corner) and the start and end of the "
                    "sighting it belongs to. frame says which frame that was; when nothing was captured at "
                    "or before time, frame is null and there are no lines. ") +
        kTimes),
       {{"time", Kind::kNumber, true, "The moment, in the recorder's seconds."}, kTimeout},
       {{"type", "object"},
        {"properties",
         {{"time", {{"type", "number"}}},
          {"frame",
           {{"type", {"object", "null"}},
            {"properties",
             {{"recording", {{"type", "integer"}}},
              {"frame_index", {{"type", {"integer", "null"}}}},
              {"time", {{"type", "number"}}}}}}},
          {"lines", {{"type", "array"}, {"items", sighting()}}}}},
        {"required", {"time", "frame", "lines"}}}},
      {"schema",
       "Tables, columns and full-text syntax",
       "The tables and columns the sql tool can query and what they mean, how times are written, and the "
       "syntax of full-text expressions (screen_text's query column, the search tool). Read it before writing "
       "SQL.",
       {kTimeout},
       {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}, {"required", {"text"}}}},
  };
  return all;
}

// Builds the schema a client checks its arguments against. It should promise no more than
// checked() accepts, so unknown names are ruled out here as they are there.
json inputSchema(const Tool& tool) {
  json properties = json::object();
  json required = json::array();
  for (const Parameter& parameter : tool.parameters) {
    json property = {{"description", parameter.description}};
    switch (parameter.kind) {
      case Kind::kText: property["type"] = "string"; break;
      case Kind::kNumber: property["type"] = "number"; break;
      case Kind::kInteger:
        property["type"] = "integer";
        // limit gets a minimum of 1 and a maximum of 1000; max_rows has neither and is listed as a
        // plain integer.
        if (parameter.minimum != std::numeric_limits<std::int64_t>::min()) property["minimum"] = parameter.minimum;
        if (parameter.maximum != std::numeric_limits<std::int64_t>::max()) property["maximum"] = parameter.maximum;
        break;
    }
    properties[parameter.name] = std::move(property);
    if (parameter.required) required.push_back(parameter.name);
  }
  json schema = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  // The schema tool has nothing but an optional timeout_ms, so its "required" is left out
  // altogether.
  if (!required.empty()) schema["required"] = required;
  return schema;
}

// Ends the check by throwing; McpServer::handle() catches the error and answers the request with
// it. Being noreturn, it lets named() end without a return value.
[[noreturn]] void invalid(const std::string& message) { throw JsonRpc::Error{JsonRpc::kInvalidParams, message}; }

// An integer, also when written with a fraction of zero (5.0).
std::optional<std::int64_t> integerOf(const json& value) {
  if (value.is_number_integer()) {
    // Above 9223372036854775807 the conversion to a signed integer would come out negative, so
    // such a number is refused.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number_float()) return std::nullopt;
  double real = value.get<double>();
  // 9007199254740992 is 2 to the 53rd, up to which a double holds each integer exactly. 5.0 gives
  // 5 and 5.5 gives nothing. 1e300 is whole but would not fit the cast, whose result is undefined
  // out of range, so the size test has to come before it.
  if (real != std::trunc(real) || std::fabs(real) > 9007199254740992.0) return std::nullopt;
  return static_cast<std::int64_t>(real);
}

// Returns quietly when the value fits and throws otherwise. An explicit null fits no kind, so it
// does not count as leaving the argument out.
void check(const Parameter& parameter, const json& value) {
  std::string name = parameter.name;
  switch (parameter.kind) {
    case Kind::kText:
      if (!value.is_string()) invalid(name + " must be a string");
      // The type test above has to come first, as get<std::string>() throws its own exception on
      // any other type.
      if (parameter.accepts && !parameter.accepts(value.get<std::string>())) invalid(parameter.refusal);
      return;
    case Kind::kNumber:
      // Integers pass as well; number() converts them to double when the tool reads them.
      if (!value.is_number()) invalid(name + " must be a number");
      return;
    case Kind::kInteger: {
      auto integer = integerOf(value);
      if (!integer) invalid(name + " must be an integer");
      // Both bounds are allowed values: limit accepts 1 and 1000, while 0 is answered with "limit
      // must be between 1 and 1000".
      if (*integer < parameter.minimum || *integer > parameter.maximum) {
        invalid(name + " must be between " + std::to_string(parameter.minimum) + " and " +
                std::to_string(parameter.maximum));
      }
      return;
    }
  }
}

// Takes the raw JSON, so a missing name arrives as null and gets the same message as one of the
// wrong type.
const Tool& named(const json& name) {
  if (!name.is_string()) invalid("name must be a string");
  for (const Tool& tool : tools()) {
    if (name.get<std::string>() == tool.name) return tool;
  }
  invalid("Unknown tool: " + name.get<std::string>());
}

}  // namespace

// The flag is false for protocol versions that don't know output schemas. The rest of each entry
// is the same in either case.
json list(bool withOutputSchemas) {
  json listed = json::array();
  for (const Tool& tool : tools()) {
    json entry = {{"name", tool.name},
                  {"title", tool.title},
                  {"description", tool.description},
                  {"inputSchema", inputSchema(tool)},
                  {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}};
    if (withOutputSchemas) entry["outputSchema"] = tool.outputSchema;
    listed.push_back(std::move(entry));
  }
  return json{{"tools", std::move(listed)}};
}

// Settles the tool first, then each argument given, then what is absent, and reports the first
// problem found. It reads nothing but params and the table, so a bad call is refused before any
// work is queued.
ToolCall checked(const json& params) {
  if (!params.is_object()) invalid("params must be an object");
  // operator[] on a const json needs the key to exist, hence the contains() test.
  const Tool& tool = named(params.contains("name") ? params["name"] : json());
  // Leaving arguments out is the same as passing {}: fine for schema, while screen_at is then
  // refused for lacking time.
  json arguments = params.value("arguments", json::object());
  if (!arguments.is_object()) invalid("arguments must be an object");
  for (const auto& [name, value] : arguments.items()) {
    const Parameter* parameter = nullptr;
    for (const Parameter& known : tool.parameters) {
      if (name == known.name) parameter = &known;
    }
    // Unknown names are refused, not ignored, so a misspelt "untill" brings an error and not an
    // answer without the limit in time.
    if (!parameter) invalid(std::string("Unknown argument of ") + tool.name + ": " + name);
    check(*parameter, value);
  }
  for (const Parameter& parameter : tool.parameters) {
    if (parameter.required && !arguments.contains(parameter.name)) {
      invalid(std::string(tool.name) + " needs the argument " + parameter.name);
    }
  }
  ToolCall call{tool.name, std::move(arguments), std::chrono::milliseconds(kDefaultTimeoutMs)};
  // integer() reads from the call, so this has to follow the move of the arguments into it.
  // check() has already held the value between 1 and 3600000.
  if (auto timeout = integer(call, "timeout_ms")) call.timeout = std::chrono::milliseconds(*timeout);
  return call;
}

// Nothing when the argument was left out. The name must be one the table declares as kText, since
// get<std::string>() throws on another type; integer() and number() likewise go with their own
// kinds.
std::optional<std::string> text(const ToolCall& call, const char* name) {
  if (!call.arguments.contains(name)) return std::nullopt;
  return call.arguments[name].get<std::string>();
}

std::optional<std::int64_t> integer(const ToolCall& call, const char* name) {
  if (!call.arguments.contains(name)) return std::nullopt;
  // checked() leaves the arguments as the client wrote them, so a limit of 5.0 is still a float
  // here and is converted again.
  return integerOf(call.arguments[name]);
}

std::optional<double> number(const ToolCall& call, const char* name) {
  if (!call.arguments.contains(name)) return std::nullopt;
  return call.arguments[name].get<double>();
}

}  // namespace ToolCatalog
