/*
 * Builds a ranked word list once, then draws words from it by weight and joins them into
 * sentences, paragraphs, titles and identifiers. The constructor puts the common words first and
 * made-up words after them, with a running sum of weights beside each rank that word() searches.
 * Rare words are not stored: they are spelled anew from their index whenever one is drawn. Text
 * methods other than wrap() take their randomness from the caller's Random, so the same stream
 * state gives the same text.
 */
#include "Vocabulary.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

namespace recorder {

namespace {

constexpr std::string_view kCommon[] = {
    "the",      "of",       "and",      "to",      "a",       "in",       "is",       "for",     "on",      "that",
    "with",     "as",       "it",       "be",      "at",      "by",       "this",     "from",    "or",      "are",
    "you",      "we",       "not",      "will",    "can",     "all",      "your",     "new",     "more",    "has",
    "our",      "one",      "about",    "page",    "file",    "data",     "time",     "report",  "meeting", "project",
    "update",   "team",     "review",   "invoice", "order",   "account",  "email",    "message", "search",  "results",
    "settings", "version",  "build",    "release", "today",   "week",     "status",   "draft",   "notes",   "budget",
    "design",   "client",   "server",   "error",   "warning", "test",     "change",   "list",    "open",    "close",
    "save",     "share",    "view",     "window",  "user",    "name",     "date",     "total",   "price",   "payment",
    "quarter",  "schedule", "deadline", "summary", "agenda",  "contract", "customer", "support", "ticket",  "issue",
    "feature",  "branch",   "commit",   "merge",   "deploy",  "travel",   "hotel",    "flight",  "booking", "lunch",
    "call",     "document", "slides",   "chart",   "table",   "index",    "query",    "record",  "screen",  "text",
    "line",     "word",     "photo",    "music",   "video",   "news",     "weather",  "price",   "market",  "plan",
    "idea",
};

// Spelled precomposed, then the same words decomposed (base letter, then the
// combining mark), as text recognition delivers both.
constexpr std::string_view kAccented[] = {
    "École",
    "Zürich",
    "café",
    "naïve",
    "résumé",
    "Ångström",
    "São",
    "Kraków",
    "Dvořák",
    "façade",
    "jalapeño",
    "Müller",
    "Straße",
    "Øresund",
    "Łódź",
    "crème",
    "brûlée",
    "déjà",
    "señor",
    "Málaga",
    "E\xCC\x81"
    "cole",
    "Zu\xCC\x88rich",
    "cafe\xCC\x81",
    "nai\xCC\x88ve",
    "re\xCC\x81sume\xCC\x81",
    "A\xCC\x8Angstro\xCC\x88m",
};

constexpr std::string_view kNames[] = {
    "Ana",   "Bruno", "Chloé", "Dmitri", "Émile",   "Farah", "Günther", "Hana",  "Inès", "Jonas",  "Kenji", "Léa",
    "Mateo", "Nadia", "Olek",  "Priya",  "Quentin", "Rosa",  "Søren",   "Tomás", "Uma",  "Viktor", "Wen",   "Zoë",
};

constexpr std::string_view kOnsets[] = {"b", "c", "d", "f", "g",  "k",  "l",  "m",  "n",  "p",  "r",
                                        "s", "t", "v", "z", "br", "st", "tr", "pl", "gr", "ch", "sh"};
constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ea"};
constexpr std::string_view kCodas[] = {"", "n", "r", "s", "l", "m", "th", "x"};
constexpr std::string_view kRareOnsets[] = {"qu", "xy", "zh", "kv", "ph", "wr"};

constexpr std::size_t kGenerated = 5000;  // made-up words in the Zipf tail
// At a share of 0.004, a million drawn words hold about 4000 rare ones, so each of these turns up
// about once.
constexpr std::size_t kRare = 4000;       // rare words, drawn uniformly
constexpr double kRareShare = 0.004;
constexpr double kAccentedShare = 0.01;
constexpr double kCodeShare = 0.003;  // one-off codes such as invoice numbers

// Spells the word from a Random seeded with its index, so an index gives the same word on each
// call and in each Vocabulary. The second argument keeps rare and ordinary words with equal index
// on separate streams.
std::string madeUpWord(std::uint64_t index, bool rare) {
  Random random(index, rare ? 2 : 1);
  std::string word(rare ? kRareOnsets[random.below(std::size(kRareOnsets))] : "");
  int syllables = static_cast<int>(random.between(rare ? 2 : 1, 3));
  for (int i = 0; i < syllables; ++i) {
    word += kOnsets[random.below(std::size(kOnsets))];
    word += kVowels[random.below(std::size(kVowels))];
    word += kCodas[random.below(std::size(kCodas))];
  }
  return word;
}

// Changes the first byte only when it is a plain ASCII lower-case letter. Words starting with an
// accented letter in precomposed form pass through unchanged, so no UTF-8 sequence is broken.
std::string capitalised(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

}  // namespace

Vocabulary::Vocabulary() {
  for (std::string_view word : kCommon) words_.emplace_back(word);
  for (std::size_t i = 0; i < kGenerated; ++i) words_.push_back(madeUpWord(i, false));
  double sum = 0;
  for (std::size_t rank = 0; rank < words_.size(); ++rank) {
    // The weight falls slowly with rank: about 0.35 for rank 0 and about 0.0077 for rank 100. The
    // added 2.7 flattens the head, so the first word does not dominate.
    sum += 1.0 / std::pow(static_cast<double>(rank) + 2.7, 1.05);
    cumulative_.push_back(sum);
  }
}

std::string Vocabulary::word(Random& random) const {
  double kind = random.unit();
  // One draw picks the kind through stacked limits: below 0.004 rare, below 0.014 accented, below
  // 0.017 a code, and the remaining 98.3% by weight.
  if (kind < kRareShare) return madeUpWord(random.below(kRare), true);
  if (kind < kRareShare + kAccentedShare) return std::string(kAccented[random.below(std::size(kAccented))]);
  if (kind < kRareShare + kAccentedShare + kCodeShare) return "INV-" + std::to_string(random.between(10000, 999999));
  double target = random.unit() * cumulative_.back();
  // Finds the first running sum above the target. The sums begin at about 0.352 and 0.606, so a
  // target of 0.5 gives rank 1, the word "of".
  auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), target) - cumulative_.begin();
  // If rounding brings the target up to the total, the search runs off the end; the last word is
  // taken then.
  return words_[std::min<std::size_t>(static_cast<std::size_t>(at), words_.size() - 1)];
}

std::string Vocabulary::sentence(Random& random, int words) const {
  std::string text;
  for (int i = 0; i < words; ++i) {
    std::string next = word(random);
    if (i == 0) next = capitalised(next);
    if (i > 0) text += ' ';
    text += next;
    // The last word gets no comma, as the end mark follows it directly.
    if (i + 1 < words && random.chance(0.06)) text += ',';
  }
  static constexpr std::string_view kEnds[] = {".", ".", ".", "?", "!", ":"};
  text += kEnds[random.below(std::size(kEnds))];
  return text;
}

std::string Vocabulary::paragraph(Random& random, int words) const {
  std::string text;
  while (words > 0) {
    // The last sentence takes what is left, so the lengths add up to `words` exactly: 20 words
    // with draws of 14 and 9 become sentences of 14 and 6. A count of zero gives an empty text.
    int length = std::min(words, static_cast<int>(random.between(4, 14)));
    if (!text.empty()) text += ' ';
    text += sentence(random, length);
    words -= length;
  }
  return text;
}

std::string Vocabulary::title(Random& random) const {
  std::string text;
  int words = static_cast<int>(random.between(2, 5));
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += capitalised(word(random));
  }
  return text;
}

std::string Vocabulary::name(Random& random) const { return std::string(kNames[random.below(std::size(kNames))]); }

std::string Vocabulary::identifier(Random& random) const {
  // Takes words from the ranked list directly, not through word(), which keeps accents and
  // hyphenated codes out of identifiers. The list must hold at least 600 words.
  std::string first = words_[random.below(200)];
  std::string second = words_[random.below(600)];
  return random.chance(0.5) ? first + "_" + second : first + capitalised(second);
}

// Fills each line greedily, counting bytes. At width 10, "one two three four" becomes "one two"
// and "three four": adding "three" to the first would need 13 bytes, while the second fits
// exactly. Tabs and line feeds do not break a line, and an empty text gives no lines.
std::vector<std::string> Vocabulary::wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further space the search returns npos, which the minimum turns into the end of the
    // text.
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word(text.data() + at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // built in it.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace recorder
