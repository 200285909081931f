// The full-text expressions the oracle tests hold the line search to, over
// lines made of the words alpha, beta, Beta, gamma, delta, epsilon, alphabet,
// café, cafe (and, in some tests, Zürich in two spellings), each line ending
// in a filler word no expression names: single words and prefixes, implicit
// AND, OR, NOT, initial tokens, NEAR groups, column filters, groups, phrases,
// and words no line holds. One list, so that every test of the line search,
// passages alone or the whole table, asks the same questions.
#pragma once

#include <set>
#include <string>

namespace testing_support {

inline const char* const kOracleExpressions[] = {
    "alpha",
    "Beta",
    "café",
    "cafe",
    "epsilon",
    "zurich",
    "Zürich",
    "alph*",
    "\"alpha\"*",
    "be*",
    "ca*",
    "zü*",
    "alpha beta",
    "alpha beta gamma",
    "alpha AND delta",
    "alpha* beta",
    "café zurich",
    "alpha OR epsilon",
    "alpha OR beta OR gamma",
    "alpha OR beta gamma",
    "alpha beta OR gamma delta",
    "alpha NOT beta",
    "alpha beta NOT gamma",
    "alpha NOT beta NOT gamma",
    "alpha NOT beta OR delta",
    "alpha NOT alphabet",
    "alpha NOT \"beta gamma\"",
    "^alpha",
    "^alpha beta",
    "^beta OR ^gamma",
    "^\"alpha beta\"",
    "^alph*",
    "^delta",
    "NEAR(alpha beta)",
    "NEAR(alpha beta, 1)",
    "NEAR(alpha gamma delta, 3)",
    "NEAR(alpha beta, 0) OR epsilon",
    "NEAR(\"alpha beta\" gamma, 2)",
    "text:alpha",
    "text:alpha NOT beta",
    "{text}:beta",
    "{text}: (alpha OR beta)",
    "- text : alpha",
    "(alpha OR beta) AND (gamma OR delta)",
    "(alpha beta) OR (gamma delta)",
    "(alpha OR beta) NOT (gamma OR cafe)",
    "\"alpha beta\"",
    "\"beta gamma\" OR delta",
    "\"alpha beta\" NOT gamma",
    "\"alpha beta\"*",
    "\"gamma delta\" alpha",
    "alpha + beta",
    "zzz",
    "alpha zzz",
    "zzz OR alpha",
};

// Those whose phrase "alpha beta" runs across the one passage built for it,
// from a line ending in "alpha" into one beginning with "beta": there the
// lines it spans match too.
inline const std::set<std::string> kCrossingExpressions = {"\"alpha beta\"", "\"alpha beta\"*", "alpha + beta",
                                                           "NEAR(\"alpha beta\" gamma, 2)"};

}  // namespace testing_support
