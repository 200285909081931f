// PassageAsk: how the lines of a matching passage are told apart.
//
// A passage document holds several lines, so the full-text engine can only
// say that the passage as a whole matches. `ask` reads the user's expression
// once and picks the cheapest sound way to get down to lines: for the common
// shapes the positions of the reported term instances decide; anything else
// collects candidate lines and has the engine judge each one alone. The ask
// also names the expression that selects candidate passages.
//
// A pure value: no database, no state; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace passages {

struct PassageAsk {
  // A line matches when an instance of the single phrase `query` begins at
  // the line's first word.
  struct First {
    std::string query;
    bool operator==(const First&) const = default;
  };
  // A line matches when it holds the first `wanted` phrases of `query` and
  // not the excluded phrase, which is phrase `wanted` + 1 (phrase `wanted`
  // repeats the first one so that `query` selects exactly the passages that
  // hold every wanted term while still reporting the excluded term).
  struct Except {
    std::size_t wanted = 0;
    std::string query;
    bool operator==(const Except&) const = default;
  };
  // Lines are candidates, judged one by one against the whole expression;
  // `candidates` selects the passages and `near` says the expression has a
  // NEAR group.
  struct Other {
    std::string candidates;
    bool near = false;
    bool operator==(const Other&) const = default;
  };
  // A line matches when it holds an instance of any phrase.
  struct Any {
    bool operator==(const Any&) const = default;
  };
  // A line matches when it holds instances of all phrases.
  struct All {
    bool operator==(const All&) const = default;
  };

  std::variant<First, Except, Other, Any, All> shape;

  bool operator==(const PassageAsk&) const = default;
};

// Reads a full-text expression (the engine's query syntax). Never fails:
// whatever cannot be read line by line becomes `Other`.
PassageAsk ask(std::string_view expression);

// The most terms a NEAR group may hold. The engine's test of a NEAR group
// costs about the square of its terms for every passage it looks at (a
// group of 2,000 took over a minute on a small store, 21 s even over a flat
// table of lines), while real groups hold a few words.
inline constexpr std::size_t mostNearTerms = 64;

// Why the expression is refused before any search: a NEAR group of more
// than mostNearTerms terms. Nothing for every other expression.
std::optional<std::string> refusal(std::string_view expression);

}  // namespace passages
