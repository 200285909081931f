// gtest printers for the reader's values, so failures show needs and words.
#pragma once

#include <ostream>

#include "screen_text/QueryReader.h"

namespace ScreenTextTable {

inline void PrintTo(const Need& need, std::ostream* out) {
  if (need.kind == Need::Kind::word) {
    *out << need.word;
    return;
  }
  *out << (need.kind == Need::Kind::all ? "all(" : "any(");
  for (std::size_t i = 0; i < need.members.size(); ++i) {
    if (i) *out << ", ";
    PrintTo(need.members[i], out);
  }
  *out << ")";
}

inline void PrintTo(const QueryReader::Word& word, std::ostream* out) { *out << word.text << (word.prefix ? "*" : ""); }

}  // namespace ScreenTextTable
