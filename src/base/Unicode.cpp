/*
 * Decodes, repairs, normalises, folds and splits UTF-8 text. Bytes become scalars in
 * wellFormedLength(), which eachScalar() calls along the text, handing U+FFFD to its visitor for
 * each ill-formed piece, so bad input is an ordinary case and not an error. Whole-string utf8proc
 * work goes through mapped(), which repairs first, while nfc() and trimSpaces() let ASCII text
 * skip that work. The functions share no state between calls.
 */
#include "base/Unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace unicode {
namespace {

// Length of the well-formed sequence starting at bytes[i], or 0 when the
// bytes there are not the start of one (Unicode's table of well-formed
// UTF-8 byte sequences).
std::size_t wellFormedLength(std::string_view bytes, std::size_t i, char32_t& scalar) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char b0 = byte(i);
  std::size_t left = bytes.size() - i;
  if (b0 < 0x80) {
    scalar = b0;
    return 1;
  }
  std::size_t length;
  // Bounds for the second byte, narrowed after four lead bytes. After E0 and F0 a lower byte would
  // spell a scalar that fits a shorter form, after ED a higher one would give a surrogate, and
  // after F4 a value above U+10FFFF. C0 and C1 are no lead bytes at all, as they could only spell
  // ASCII in two bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Returns how many bytes form the maximal subpart when ill-formed, as a
  // negative count through `scalar` = kReplacement and a zero result.
  std::size_t k = 1;
  for (; k < length; ++k) {
    if (k >= left) break;
    unsigned char b = byte(i + k);
    unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) break;
  }
  // On failure `scalar` carries a number of bytes to skip, not a character. E2 82 41 stops at k =
  // 2, so the caller replaces two bytes with one U+FFFD and goes on at 41, the letter A.
  if (k < length) {
    scalar = static_cast<char32_t>(k);  // maximal subpart length
    return 0;
  }
  // The lead byte gives 5, 4 or 3 bits and each later byte 6 more: E2 82 AC builds 2, then 130,
  // then 8364, which is U+20AC.
  char32_t value = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t j = 1; j < length; ++j) value = (value << 6) | (byte(i + j) & 0x3F);
  scalar = value;
  return length;
}

template <typename Visit>
void eachScalar(std::string_view bytes, Visit visit) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t scalar = 0;
    std::size_t length = wellFormedLength(bytes, i, scalar);
    if (length == 0) {
      // A byte that can't start a sequence leaves `scalar` at 0 and counts as a piece of one.
      // Skipping at least one byte is what makes the loop end.
      std::size_t subpart = scalar >= 1 && scalar <= 3 ? scalar : 1;
      visit(kReplacement, i, subpart, false);
      i += subpart;
    } else {
      visit(scalar, i, length, true);
      i += length;
    }
  }
}

std::string mapped(std::string_view text, int options) {
  // utf8proc reports an error for ill-formed UTF-8, so the text is repaired before it is mapped.
  std::string valid = validUtf8(text);
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), static_cast<utf8proc_ssize_t>(valid.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  // If utf8proc fails, the caller gets the repaired but unmapped text.
  if (length < 0) return valid;
  // utf8proc allocates the result with malloc; the owner frees it even if building the string
  // throws.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

utf8proc_category_t category(char32_t scalar) { return utf8proc_category(static_cast<utf8proc_int32_t>(scalar)); }

}  // namespace

bool wellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  for (;;) {
    // Skip ASCII, a word at a time where eight bytes are left.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // A set top bit marks a non-ASCII byte somewhere in the word; the byte loop below then finds
      // which one.
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) return true;
    char32_t scalar = 0;
    std::size_t length = wellFormedLength(bytes, i, scalar);
    if (length == 0) return false;
    i += length;
  }
}

std::string validUtf8(std::string_view bytes) {
  if (wellFormedUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  eachScalar(bytes, [&](char32_t scalar, std::size_t at, std::size_t length, bool ok) {
    if (ok) out.append(bytes.substr(at, length));
    else appendUtf8(out, kReplacement);
  });
  return out;
}

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  // A scalar takes at least one byte, so the byte count is always room enough.
  out.reserve(text.size());
  eachScalar(text, [&](char32_t scalar, std::size_t, std::size_t, bool) { out.push_back(scalar); });
  return out;
}

// The reverse of the decoding above, with the shortest form chosen by range: U+00E9 is below 0x800
// and gives C3 (C0 | 3) and A9 (80 | 29). It expects a real Unicode scalar and doesn't test for
// one.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string nfc(std::string_view text) {
  // ASCII text is already in composed form.
  if (isAscii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string fold(std::string_view text) {
  // Marks can only be stripped once they stand alone, hence the decomposition: U+00E9 becomes e
  // and U+0301, and the latter is dropped.
  std::string folded = mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
  // Case folding already lower-cases nearly everything; lower-case what it
  // leaves (a few title-case and special letters) so the result is uniform.
  std::string out;
  out.reserve(folded.size());
  for (char32_t c : scalars(folded)) {
    appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

std::string foldForWords(std::string_view text) {
  constexpr auto options =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
  // No scalar folds to more than three; the room to spare is never used.
  constexpr utf8proc_ssize_t kRoom = 16;
  std::string out;
  out.reserve(text.size());
  eachScalar(text, [&](char32_t scalar, std::size_t, std::size_t, bool) {
    if (scalar < 0x80) {
      out.push_back(static_cast<char>(scalar >= 'A' && scalar <= 'Z' ? scalar + 32 : scalar));
      return;
    }
    utf8proc_int32_t parts[kRoom];
    // utf8proc uses this only when asked to mark character boundaries, which these options don't
    // do.
    utf8proc_int32_t boundary = UTF8PROC_BOUNDCLASS_START;
    utf8proc_ssize_t count =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(scalar), parts, kRoom, options, &boundary);
    // utf8proc returns a negative code on error and the room it needs when the buffer is too
    // small; either way the scalar adds nothing. A lone combining mark gives a count of 0 and
    // vanishes too.
    if (count < 0 || count > kRoom) count = 0;
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
      auto c = static_cast<char32_t>(utf8proc_tolower(parts[i]));
      // ASCII punctuation stays as it is. U+FFFD is a symbol, so ill-formed bytes also turn into a
      // space and part the words around them.
      if (c < 0x80 || isAlphanumeric(c)) appendUtf8(out, c);
      else out.push_back(' ');
    }
  });
  return out;
}

namespace {

// trimSpaces() of a text that is not all ASCII, repaired.
std::string trimmedScalars(std::string_view text) {
  auto trimmable = [](char32_t c) { return c == U'\t' || isSpaceSeparator(c); };
  std::vector<char32_t> all = scalars(text);
  std::size_t begin = 0, end = all.size();
  while (begin < end && trimmable(all[begin])) ++begin;
  while (end > begin && trimmable(all[end - 1])) --end;
  // With nothing to trim, the repaired text is returned without encoding it again. A text of
  // spaces only ends with begin == end and gives "".
  if (begin == 0 && end == all.size()) return validUtf8(text);
  std::string out;
  for (std::size_t i = begin; i < end; ++i) appendUtf8(out, all[i]);
  return out;
}

}  // namespace

std::string trimSpaces(std::string_view text) {
  std::string storage;
  // For ASCII input the view points into `text`, or nowhere if only blanks were there, so its
  // address differs from that of `storage`.
  std::string_view trimmed = trimSpaces(text, storage);
  // A repaired text is already in `storage`: handed over, not copied.
  if (trimmed.data() == storage.data()) return storage;
  return std::string(trimmed);
}

std::string_view trimSpaces(std::string_view text, std::string& storage) {
  // Most texts are ASCII, where the only space separator is the space itself.
  if (isAscii(text)) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    // For "  ab\t" the first kept byte is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  }
  // The view is good only while `storage` lives unchanged; the ASCII path above leaves `storage`
  // untouched.
  storage = trimmedScalars(text);
  return storage;
}

bool isAscii(std::string_view text) {
  // Eight bytes at a time: one of them is not ASCII when its top bit is set.
  const char* p = text.data();
  const char* end = p + text.size();
  std::uint64_t high = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  // The last bytes, fewer than eight, land in the lowest byte of `high`, which the mask also
  // tests. Empty text leaves it 0 and counts as ASCII.
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080u) == 0;
}

std::vector<std::string> letterRuns(std::string_view text) {
  std::vector<std::string> runs;
  std::string run;
  bool inWord = false;
  utf8proc_int32_t previous = -1;
  // Carries utf8proc's memory from pair to pair, for clusters whose breaks depend on more than two
  // scalars.
  utf8proc_int32_t state = 0;
  for (char32_t c : scalars(nfc(text))) {
    auto scalar = static_cast<utf8proc_int32_t>(c);
    bool starts = previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state);
    previous = scalar;
    if (starts) {
      // Decided only by a cluster's first scalar; the rest follow it. In "a-b" the hyphen starts a
      // cluster that is no letter, so "a" is stored, and "b" is stored after the loop.
      inWord = isLetter(c) || isNumber(c);
      if (!inWord && !run.empty()) runs.push_back(std::move(run)), run.clear();
    }
    if (inWord) appendUtf8(run, c);
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

bool isLetter(char32_t c) {
  auto k = category(c);
  // Relies on utf8proc numbering the letter categories in one unbroken row from LU to LO; the
  // number and mark tests below do the same with theirs.
  return k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_LO;
}

bool isNumber(char32_t c) {
  auto k = category(c);
  return k >= UTF8PROC_CATEGORY_ND && k <= UTF8PROC_CATEGORY_NO;
}

bool isMark(char32_t c) {
  auto k = category(c);
  return k >= UTF8PROC_CATEGORY_MN && k <= UTF8PROC_CATEGORY_ME;
}

// Tabs and line breaks are control characters, not Zs, which is why trimming has to name the tab
// itself.
bool isSpaceSeparator(char32_t c) { return category(c) == UTF8PROC_CATEGORY_ZS; }

bool isAlphanumeric(char32_t c) { return isLetter(c) || isMark(c) || isNumber(c); }

}  // namespace unicode
