/*
 * Checks how ask sorts a full-text expression into one of five shapes, and when refusal turns an
 * expression down. Both are driven by tables of expressions, each with a note that is printed when
 * the case fails. The shapes that carry a query have it compared as exact text, so spacing, quotes
 * and parentheses count.
 */
#include "passages/PassageAsk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace passages {

// Readable failures: gtest prints the shape instead of bytes.
void PrintTo(const PassageAsk& ask, std::ostream* out) {
  // gtest finds PrintTo through the argument's namespace, so it has to stay in passages and
  // outside the unnamed namespace. A new shape without an overload here stops std::visit from
  // compiling.
  struct Printer {
    std::ostream* out;
    void operator()(const PassageAsk::First& a) const { *out << "first(" << a.query << ")"; }
    void operator()(const PassageAsk::Except& a) const { *out << "except(" << a.wanted << ", " << a.query << ")"; }
    void operator()(const PassageAsk::Other& a) const {
      *out << "other(" << a.candidates << ", near " << (a.near ? "true" : "false") << ")";
    }
    void operator()(const PassageAsk::Any&) const { *out << "any"; }
    void operator()(const PassageAsk::All&) const { *out << "all"; }
  };
  std::visit(Printer{out}, ask.shape);
}

namespace {

PassageAsk first(std::string query) { return {PassageAsk::First{std::move(query)}}; }
// wanted counts the operands before NOT. The query repeats the first of them beside the excluded
// one: "(alpha AND beta) AND (alpha OR gamma)" matches whatever "alpha AND beta" does, but has
// gamma among its terms too.
PassageAsk except(std::size_t wanted, std::string query) { return {PassageAsk::Except{wanted, std::move(query)}}; }
// With a NOT or a caret, candidates joins the terms by OR: "alpha NOT beta OR gamma" becomes
// "alpha OR beta OR gamma". Without either, or when no term is left, it is the expression itself.
// near is true just for expressions with a NEAR group.
PassageAsk other(std::string candidates, bool near = false) { return {PassageAsk::Other{std::move(candidates), near}}; }
const PassageAsk any{PassageAsk::Any{}};
const PassageAsk all{PassageAsk::All{}};

// Distinct terms for the limit cases: terms(3, " OR ") gives "t0 OR t1 OR t2".
std::string terms(int count, const char* join) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? join : "") + std::string("t") + std::to_string(i);
  return out;
}

struct Case {
  std::string expression;
  PassageAsk expected;
  const char* fault;  // what a wrong answer would mean
};

TEST(PassageAsk, Shapes) {
  // The last cases sit on both sides of the limits. Plain terms may number 64. An Except query
  // holds two operands more than it wants, so 61 wanted terms make 63 and pass, while 62 would
  // make 64 and become Other.
  const Case cases[] = {
      {"", any, "no tokens"},
      {" \t\r\n ", any, "blanks are separators"},
      {"alpha", any, "a single term"},
      {"alpha OR beta", any, "terms joined only by OR"},
      {"alpha beta", all, "implicit AND"},
      {"alpha AND beta", all, "explicit AND"},
      {"alpha or beta", all, "lower-case or is a term"},
      {"alpha and not beta", all, "lower-case keywords are terms"},
      {"\"alpha beta\"", any, "a quoted phrase is one operand"},
      {"\"alpha beta\" gamma", all, "a phrase and a term"},
      {"alpha*", any, "a star stays with its word"},
      {"alpha* beta*", all, "prefixes are operands"},
      {"^alpha", first("alpha"), "a term at line start"},
      {"^\"alpha beta\"", first("\"alpha beta\""), "a phrase at line start keeps its quotes"},
      {"^alpha*", first("alpha*"), "a prefix at line start"},
      {"alpha beta NOT gamma", except(2, "(alpha AND beta) AND (alpha OR gamma)"), "excluded term"},
      {"alpha NOT gamma", except(1, "(alpha) AND (alpha OR gamma)"), "one wanted term"},
      {"alpha AND beta NOT gamma*", except(2, "(alpha AND beta) AND (alpha OR gamma*)"), "AND and a prefix"},
      {"alpha OR beta gamma", other("alpha OR beta gamma"), "OR mixed with implicit AND"},
      {"alpha OR beta AND gamma", other("alpha OR beta AND gamma"), "OR mixed with AND"},
      {"alpha NOT beta OR gamma", other("alpha OR beta OR gamma"), "NOT with OR"},
      {"alpha NOT beta NOT gamma", other("alpha OR beta OR gamma"), "two NOTs"},
      {"NOT alpha", other("alpha"), "nothing before NOT"},
      {"alpha NOT", other("alpha"), "NOT at the end"},
      {"NEAR(alpha beta, 5)", other("NEAR(alpha beta, 5)", true), "a NEAR group"},
      {"NEAR (alpha beta)", other("NEAR (alpha beta)", true), "blank before the parenthesis"},
      {"NEAR alpha", all, "NEAR without a group is a term"},
      {"^alpha beta", other("alpha OR beta"), "a caret with more terms"},
      {"alpha ^beta", other("alpha OR beta"), "a caret later on"},
      {"title:alpha NOT beta", other("alpha OR beta"), "a column name is no term"},
      {"{title body}:alpha ^beta", other("alpha OR beta"), "column sets in braces are no terms"},
      {"NEAR(alpha beta, 5) NOT gamma", other("alpha OR beta OR gamma", true), "NEAR name and distance are no terms"},
      {"} alpha ^beta", other("alpha OR beta"), "brace depth never goes below zero"},
      {"^title:", other("^title:"), "nothing left: the expression itself"},
      {"(alpha beta)", other("(alpha beta)"), "parentheses are special"},
      {"alpha + beta", other("alpha + beta"), "plus is special"},
      {"\"alpha", any, "an unterminated quote is closed"},
      {"\"alpha NOT beta", any, "keywords inside an unterminated quote"},
      {"NOT \"alpha", other("\"alpha\""), "the closing quote is added"},
      {"\"a \"\"b\"\"\" NOT c", except(1, "(\"a \"\"b\"\"\") AND (\"a \"\"b\"\"\" OR c)"),
       "doubled quotes stay doubled"},
      {"alpha NOT *", other("alpha"), "a star after a keyword is special"},
      {"AND", any, "a lone keyword has no operand"},
      {"café NOT thé", except(1, "(café) AND (café OR thé)"), "non-ASCII words"},
      {terms(64, " "), all, "64 terms are tracked"},
      {terms(65, " "), other(terms(65, " ")), "65 terms are not"},
      {terms(64, " OR "), any, "64 alternatives"},
      {terms(65, " OR "), other(terms(65, " OR ")), "65 alternatives are judged"},
      {terms(61, " ") + " NOT x", except(61, ""), "61 wanted terms"},
      {terms(62, " ") + " NOT x", other(terms(62, " OR ") + " OR x"), "62 wanted terms are too many"},
  };
  for (const Case& c : cases) {
    PassageAsk got = ask(c.expression);
    // An empty query in an expected Except means that only wanted is compared, which spares the
    // table a query of 61 terms.
    if (auto* e = std::get_if<PassageAsk::Except>(&c.expected.shape); e && e->query.empty()) {
      auto* g = std::get_if<PassageAsk::Except>(&got.shape);
      // Has to be fatal, as g is dereferenced next.
      ASSERT_NE(g, nullptr) << c.fault;
      EXPECT_EQ(g->wanted, e->wanted) << c.fault;
      // The full comparison below would fail against the empty query.
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.fault << ": " << c.expression;
  }
}

// Only a NEAR group's own terms count towards its limit: not its distance,
// not terms outside it, not a second group's.
TEST(PassageAsk, NearGroupsOfTooManyTermsAreRefused) {
  const std::string many = "NEAR(" + terms(65, " ") + ", 5)";
  // Hides the Case above: refusal gives a message or nothing, so a yes or no is enough here.
  struct Case {
    std::string expression;
    bool refused;
    const char* fault;
  };
  // Groups are counted one by one, so a long group must be found even behind shorter ones: the
  // fifth case has groups of 2, 64 and 65 terms.
  const Case cases[] = {
      {"NEAR(" + terms(64, " ") + ", 5)", false, "64 terms are allowed"},
      {many, true, "65 are not"},
      {"NEAR(" + terms(65, " ") + ")", true, "without a distance"},
      {"NEAR(a b, 5) " + terms(200, " "), false, "terms outside the group"},
      {"NEAR(a b) NEAR(" + terms(64, " ") + ") " + many, true, "the third group"},
      {terms(2000, " "), false, "no group at all"},
      {"NEAR", false, "the word NEAR alone"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.expression).has_value(), c.refused) << c.fault;
  // The number at the end is the group's own count, 65. value_or makes a missing refusal show up
  // as a plain mismatch with the empty string.
  EXPECT_EQ(refusal(many).value_or(""),
            "a NEAR group may hold at most 64 terms (its cost grows with the square of its terms); this one holds 65");
}

// The replacement character stands as a term between alpha and beta, so three operands under
// implicit AND give all. The blank after \xff also ends the escape, which would otherwise take in
// the b of beta as a hex digit.
TEST(PassageAsk, InvalidUtf8IsReadAsReplacementCharacters) {
  // Never a crash; the bad byte becomes a word character.
  EXPECT_EQ(ask(std::string("alpha \xff beta")), all);
}

}  // namespace
}  // namespace passages
