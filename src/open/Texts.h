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
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace PackStore {

struct Texts {
  // Hash and equality that also accept string views, so that a lookup needs
  // no copy of the text.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Numbers = std::unordered_map<std::string, std::int64_t, KeyHash, std::equal_to<>>;

  // The distinct trimmed texts in numbering order, each in the spelling it was
  // first met in; a text's number is its position here.
  std::vector<std::string> texts;
  // Every untrimmed text seen so far -> its number, -1 when blank. Each text
  // is entered in NFC and, when it differs, in the spelling it was met in, so
  // that meeting that spelling again costs one lookup.
  Numbers numbers;
  // Every trimmed text (in NFC) -> its number.
  Numbers trimmed;

  // The text's number, numbering it when it is new. `text` is UTF-8; an
  // ill-formed sequence counts as U+FFFD.
  std::int64_t number(std::string_view text);

 private:
  // The number of a text not met before, by its trimmed form; `textKey` is
  // the untrimmed text's NFC form.
  std::int64_t numberTrimmed(std::string_view text, std::string_view textKey);
};

}  // namespace PackStore
