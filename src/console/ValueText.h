// How a statement's values read as text in an answer, shared by the printing
// from a statement as it steps (QueryRunner.cpp) and from values kept
// (AgentIndex::Typed, and the MCP server's own tables): the same cell text
// whichever way the answer was made.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/AgentIndex.h"
#include "console/OutputText.h"

// The decimal text of an integer, held without allocating.
class IntegerText {
 public:
  explicit IntegerText(std::int64_t value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_;
};

// What stands for a BLOB: its size, never its bytes.
std::string blobText(std::int64_t bytes);

// A value's cell text before the printed form's replacements: the empty
// text for NULL.
std::string valueText(const AgentIndex::Value& value);

// The header line: the column names joined by tabs, as they are.
void appendHeader(OutputText& text, const std::vector<std::string>& columns);
// One row's line: each value's cell text (NULL as the empty cell) joined by
// tabs, with a cell's tabs and line feeds replaced (OutputText::appendCell).
void appendRow(OutputText& text, const std::vector<AgentIndex::Value>& row);
