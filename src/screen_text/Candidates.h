// Candidates: the word filter that open recordings' texts must pass before
// the full-text engine looks at them.
//
// Open recordings have no full-text index; their candidate lines are copied
// into a temporary table for the engine to decide. `candidates` derives from
// the expression a list of folded words and a requirement over them that
// every matching text meets, so texts that cannot match are never copied.
// The filter may let through texts the engine then rejects; the exact answer
// is always the engine's.
//
// A value built once per plan and read by the plan's thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "screen_text/QueryReader.h"

namespace ScreenTextTable {

struct Candidates {
  // Folded words. The filter tests every one as the start of a word of the
  // text, prefix or not: a whole word starts a word too, and a loose test is
  // all the filter needs.
  std::vector<QueryReader::Word> words;
  // The requirement over `words`; absent means no text can pass.
  std::optional<Need> need;

  // Whether a text with these per-word flags (flag i: word i starts a word of
  // the text, as `passages::wordStarts` tells) meets `need`. Short-circuits.
  static bool allows(const Need& need, const std::vector<bool>& flags);
};

// The filter for an expression. Never fails: an expression the reader cannot
// read fully gives a loose filter (any of its words), and one without words
// gives no requirement at all.
Candidates candidates(std::string_view expression);

}  // namespace ScreenTextTable
