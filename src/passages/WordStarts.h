// wordStarts: a cheap test of which words begin some word of a text, ignoring
// case and diacritics. The screen text table uses it to drop lines of open
// recordings that cannot match before it asks the full-text engine.
//
// A pure function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace passages {

// One flag per word, in order: whether the word is a prefix of some word of
// `text` (starting at a word boundary). `words` are already folded and
// lower-cased; a word with an upper-case ASCII letter never matches. An empty
// word is found at the text's first word start, and nowhere in a text that has
// none.
std::vector<bool> wordStarts(std::string_view text, const std::vector<std::string>& words);

}  // namespace passages
