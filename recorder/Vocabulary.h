// Vocabulary: the words synthetic screen text is made of. Common words are
// drawn with a Zipf-like distribution (a few words everywhere, a long tail of
// rarer ones), so searches meet both very common and rare words; a small
// share of draws are rare words (codes, names with accents) that occur only a
// handful of times in a whole store. Accented words come both precomposed and
// decomposed (a base letter followed by a combining mark), as screen text
// recognition delivers either.
//
// Immutable after construction; shared by any number of threads, each
// drawing with its own Random.
#pragma once

#include <string>
#include <vector>

#include "Random.h"

namespace recorder {

class Vocabulary {
 public:
  Vocabulary();

  // One word: mostly Zipf-distributed, sometimes rare or accented.
  std::string word(Random& random) const;
  // A sentence of `words` words, capitalised, with some punctuation.
  std::string sentence(Random& random, int words) const;
  // Several sentences making up about `words` words.
  std::string paragraph(Random& random, int words) const;
  // A few words in title case, for headings and window titles.
  std::string title(Random& random) const;
  // A person's name, some with accents.
  std::string name(Random& random) const;
  // A code identifier built from words (snake or camel case).
  std::string identifier(Random& random) const;

  // Breaks `text` into lines of at most `width` bytes at spaces (a longer
  // word gets a line of its own).
  static std::vector<std::string> wrap(const std::string& text, std::size_t width);

 private:
  std::vector<std::string> words_;  // by rank, most common first
  std::vector<double> cumulative_;  // Zipf weights, summed
};

}  // namespace recorder
