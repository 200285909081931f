/*
 * Tests choosePlan as a plain function, with no database: constraints, ORDER BY terms and a mask
 * of used columns go in, and a plan number, argument positions, omit flags, cost and row estimate
 * come out. Each test varies one of the three inputs and leaves the other two empty or zero, so
 * the plan bits it expects come from that input alone. Cases sit in tables whose fault text is
 * printed when a check fails.
 */
#include "screen_text/PlanNumber.h"

#include <gtest/gtest.h>

#include <vector>

namespace ScreenTextTable {
namespace {

using Op = Operator;

Constraint on(int column, Op op, bool usable = true) { return {column, op, usable}; }
// Builds the mask the way SQLite's colUsed does, bit N for column N: columns({0, 8}) gives 0x101.
// The one is widened to 64 bits before the shift, and a column must lie in 0 to 63 for the shift
// to be defined.
std::uint64_t columns(std::initializer_list<int> used) {
  std::uint64_t mask = 0;
  for (int column : used) mask |= std::uint64_t{1} << column;
  return mask;
}

struct ConstraintCase {
  const char* fault;  // what a wrong answer would mean
  std::vector<Constraint> constraints;
  int number;                 // plan bits from constraints alone (colUsed empty, no ORDER BY)
  // Runs parallel to constraints, as omit does. Positions count from 1, and 0 marks a constraint
  // that is not passed to the table.
  std::vector<int> argument;  // argvIndex per constraint
  std::vector<bool> omit;
};

// In the second case end, segment_id and query arrive in that order, but query takes argument 1,
// segment 2 and the end bound 3, hence {3, 2, 1}. The code that reads the arguments can then tell
// from the plan bits alone which value is which.
TEST(PlanNumber, TakesOneConstraintPerKindInArgumentOrder) {
  // A time bound that is taken sets this bit too, even with no column used, since the table must
  // decode times to test the bound.
  const int times = Plan::times;
  const ConstraintCase cases[] = {
      {"the query is argument 1 and omitted, so the table alone decides matches",
       {on(Columns::query, Op::equal)},
       Plan::query,
       {1},
       {true}},
      {"arguments follow the kinds' order, not SQLite's list",
       {on(Columns::end, Op::greaterOrEqual), on(Columns::segmentId, Op::equal), on(Columns::query, Op::equal)},
       Plan::query | Plan::segment | Plan::endAtLeast | times,
       {3, 2, 1},
       {false, false, true}},
      {"only the first start upper bound is taken; SQLite tests the second",
       {on(Columns::start, Op::less), on(Columns::start, Op::lessOrEqual)},
       Plan::startAtMost | times,
       {1, 0},
       {false, false}},
      {"all four bounds, each to its own bit, strict and inclusive alike",
       {on(Columns::end, Op::less), on(Columns::start, Op::greater), on(Columns::end, Op::greater),
        on(Columns::start, Op::lessOrEqual)},
       Plan::startAtMost | Plan::endAtLeast | Plan::startAtLeast | Plan::endAtMost | times,
       {4, 3, 2, 1},
       {false, false, false, false}},
      {"an unusable constraint is passed over for a later usable one",
       {on(Columns::segmentId, Op::equal, false), on(Columns::segmentId, Op::equal)},
       Plan::segment,
       {0, 1},
       {false, false}},
      {"operators the table can't use are left to SQLite",
       {on(Columns::start, Op::equal), on(Columns::segmentId, Op::less), on(Columns::query, Op::greater),
        on(Columns::line, Op::equal), on(Columns::text, Op::equal), on(Columns::start, Op::other)},
       0,
       {0, 0, 0, 0, 0, 0},
       {false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    PlanChoice choice = choosePlan(c.constraints, {}, 0);
    EXPECT_EQ(choice.number, c.number) << c.fault;
    EXPECT_EQ(choice.argument, c.argument) << c.fault;
    EXPECT_EQ(choice.omit, c.omit) << c.fault;
    EXPECT_FALSE(choice.orderConsumed) << c.fault;
  }
}

// A consumed order makes SQLite skip its own sort, so it may be claimed only when the scan
// delivers it completely. Order by start alone leaves rows with equal starts unsorted by end,
// which is why two terms are refused and set no bit.
TEST(PlanNumber, ConsumesOnlyASingleOrderOnStart) {
  struct Case {
    const char* fault;
    std::vector<OrderTerm> order;
    bool consumed;
    int number;
  };
  const Case cases[] = {
      {"ORDER BY start", {{Columns::start, false}}, true, Plan::ascending | Plan::times},
      {"ORDER BY start DESC", {{Columns::start, true}}, true, Plan::descending | Plan::times},
      {"two terms are SQLite's to sort", {{Columns::start, false}, {Columns::end, false}}, false, 0},
      {"ORDER BY end is SQLite's to sort", {{Columns::end, true}}, false, 0},
      {"no ORDER BY", {}, false, 0},
  };
  for (const auto& c : cases) {
    PlanChoice choice = choosePlan({}, c.order, 0);
    EXPECT_EQ(choice.orderConsumed, c.consumed) << c.fault;
    EXPECT_EQ(choice.number, c.number) << c.fault;
  }
}

TEST(PlanNumber, UsedColumnsSayWhatToDecode) {
  struct Case {
    const char* fault;
    std::uint64_t used;
    int number;
  };
  // The last mask also sets bits beyond the table's columns, and these must add nothing to the
  // plan number.
  const Case cases[] = {
      {"segment_id and line need no text, box or times", columns({Columns::segmentId, Columns::line}), 0},
      {"text", columns({Columns::text}), Plan::text},
      {"any one box column needs the boxes", columns({Columns::h}), Plan::boxes},
      {"x", columns({Columns::x}), Plan::boxes},
      {"end needs times", columns({Columns::end}), Plan::times},
      {"start needs times", columns({Columns::start}), Plan::times},
      {"query alone needs nothing decoded", columns({Columns::query}), 0},
      {"everything", ~std::uint64_t{0}, Plan::text | Plan::boxes | Plan::times},
  };
  for (const auto& c : cases) EXPECT_EQ(choosePlan({}, {}, c.used).number, c.number) << c.fault;
}

// SQLite prefers the plan with the lowest cost, so the ranking matters more than the figures. A
// range counts as closed only with a bound on each side: start <= and end <= are both upper bounds
// and cost 5000000, as much as a single bound, while start >= with end <= costs 100000.
TEST(PlanNumber, CostsPreferARecordingThenAQueryThenBothBounds) {
  struct Case {
    const char* fault;
    std::vector<Constraint> constraints;
    double cost;
    std::int64_t rows;
  };
  const Case cases[] = {
      {"a recording beats a query", {on(Columns::query, Op::equal), on(Columns::segmentId, Op::equal)}, 100, 3000},
      {"a query beats both bounds",
       {on(Columns::query, Op::equal), on(Columns::start, Op::lessOrEqual), on(Columns::end, Op::greaterOrEqual)},
       10000,
       1000},
      {"upper and lower bound",
       {on(Columns::end, Op::lessOrEqual), on(Columns::start, Op::greaterOrEqual)},
       100000,
       10000},
      {"only upper bounds",
       {on(Columns::start, Op::lessOrEqual), on(Columns::end, Op::lessOrEqual)},
       5000000,
       10000000},
      {"only a lower bound", {on(Columns::end, Op::greater)}, 5000000, 10000000},
      {"no bound", {}, 1000000000, 10000000},
  };
  for (const auto& c : cases) {
    PlanChoice choice = choosePlan(c.constraints, {}, 0);
    EXPECT_EQ(choice.cost, c.cost) << c.fault;
    EXPECT_EQ(choice.rows, c.rows) << c.fault;
  }
}

}  // namespace
}  // namespace ScreenTextTable
