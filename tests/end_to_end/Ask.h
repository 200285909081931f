// How the end-to-end tests ask a storage folder: through the console's own
// handle, opened the way one run of KestrinQuery opens it, so that answers
// are the very cells the program prints (without the cost of a process per
// statement); and `screen_text` rows read back from those cells.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Model.h"
#include "console/AgentIndex.h"

namespace end_to_end {

// One statement's outcome: the answer, or the text the program would print
// on standard error.
struct Reply {
  AgentIndex::Answer answer;
  std::optional<std::string> failure;
};

// Opens `folder` as a run does; fails the test (and returns null) when it
// won't open.
std::shared_ptr<AgentIndex> openFolder(const std::filesystem::path& folder);

// Runs one statement with every row (no --max-rows limit).
Reply ask(AgentIndex& index, const std::string& sql, const std::vector<AgentIndex::Argument>& arguments = {});

// A screen_text row as the agent sees it. The sighting comes from the rowid;
// times and text are compared exactly; the box is compared in the stored box
// coordinates, since an open recording's rows carry the recognised rectangle
// and a sealed one's the rectangle its rounded box stands for.
struct TextRow {
  std::int64_t segment = 0, line = 0, sighting = 0;
  double start = 0, end = 0;
  std::string text;
  std::uint16_t x = 0, y = 0, w = 0, h = 0;
  auto operator<=>(const TextRow&) const = default;
};
void PrintTo(const TextRow& row, std::ostream* out);

// The rows of "SELECT ... FROM screen_text <rest>", in the order given; the
// failure text instead when the statement fails.
struct TextRows {
  std::vector<TextRow> rows;
  std::optional<std::string> failure;
};
TextRows textRows(AgentIndex& index, const std::string& rest, const std::vector<AgentIndex::Argument>& arguments = {});

}  // namespace end_to_end
