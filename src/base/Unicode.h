// Unicode text services over UTF-8 strings, built on utf8proc: repairing
// ill-formed UTF-8, normalisation, folding that ignores case and diacritics
// without any locale, trimming of space separators, and character classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart), so the result is always valid UTF-8.
std::string validUtf8(std::string_view bytes);

// Whether the bytes are valid UTF-8 already (validUtf8 would return them
// unchanged). Runs of ASCII are checked eight bytes at a time.
bool wellFormedUtf8(std::string_view bytes);

// The scalars of a valid UTF-8 text (ill-formed input is repaired first).
std::vector<char32_t> scalars(std::string_view text);
void appendUtf8(std::string& out, char32_t scalar);

// Canonical composition (NFC): canonically equivalent texts become equal.
std::string nfc(std::string_view text);

// Case folding, canonical decomposition and removal of combining marks, then
// lower-casing: "École" and "ecole" fold alike. Locale-independent.
std::string fold(std::string_view text);

// fold() for finding words: the same folding, and every non-ASCII scalar of
// the result that is not a letter, mark or number becomes a space, so that it
// separates words as ASCII punctuation does. Folds scalar by scalar, without
// the buffers fold() goes through, to the same result: none of the scalars
// this folding leaves has a combining class that canonical ordering would
// move.
std::string foldForWords(std::string_view text);

// The text without leading and trailing space separators (category Zs) and
// tabs; line breaks stay.
std::string trimSpaces(std::string_view text);
// The same as a view: into `text` when it is ASCII (nothing to repair), else
// into `storage`.
std::string_view trimSpaces(std::string_view text, std::string& storage);

// Whether every byte of the text is ASCII.
bool isAscii(std::string_view text);

// The maximal runs of letters and numbers in the text, in order, after
// canonical composition. A character is what a reader sees as one: a base
// with the combining marks after it (a grapheme cluster), judged by its first
// scalar, so a decomposed "Zu\u0308rich" is one run, not two.
std::vector<std::string> letterRuns(std::string_view text);

bool isLetter(char32_t scalar);          // L*
bool isNumber(char32_t scalar);          // N*
bool isMark(char32_t scalar);            // M*
bool isSpaceSeparator(char32_t scalar);  // Zs
// Letter, mark or number.
bool isAlphanumeric(char32_t scalar);

}  // namespace unicode
