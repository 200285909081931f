// Texts: the numbering of the texts of one open recording. Every text met in
// the recording's frames gets a number, counting up from 0 in the order texts
// are first met; texts that differ only in surrounding space separators and
// tabs, or only in canonically equivalent spellings (a precomposed or a
// decomposed accent), share a number. Blank texts get -1.
//
// Owned by the recording's `OpenFrames`; a value, mutated only while the
// frames are being decoded, on the thread that decodes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "open/TextMap.h"

namespace open_recordings {

struct Texts {
  // The distinct trimmed texts in numbering order, each in the spelling it was
  // first met in; a text's number is its position here.
  std::vector<std::string> texts;
  // Every untrimmed text seen so far -> its number, -1 when blank. Each text
  // is entered in NFC and, when it differs, in the spelling it was met in, so
  // that meeting that spelling again costs one lookup.
  TextMap numbers;
  // Every trimmed text (in NFC) -> its number.
  TextMap trimmed;

  // The text's number, numbering it when it is new. `text` is UTF-8; an
  // ill-formed sequence counts as U+FFFD.
  std::int64_t number(std::string_view text);

  // Room for about `count` texts of `bytes` bytes in all.
  void reserve(std::size_t count, std::size_t bytes);

 private:
  // The number of a text not met before, by its trimmed form; `textKey` is
  // the untrimmed text's NFC form, `textKeyTag` its hash.
  std::int64_t numberTrimmed(std::string_view text, std::string_view textKey, std::uint64_t textKeyTag);
};

}  // namespace open_recordings
