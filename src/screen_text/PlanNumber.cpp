/*
 * Turns the constraints, sort order and column mask of a statement into one plan number, the
 * filter's argument positions and a cost estimate. The steps share one PlanChoice and their order
 * matters: constraints and sort order set their bits first, the column step reads those bits to
 * decide whether times are needed, and the estimate reads the constraint bits.
 */
#include "screen_text/PlanNumber.h"

#include <initializer_list>

namespace ScreenTextTable {
namespace {

struct Kind {
  int bit;
  int column;
  std::initializer_list<Operator> operators;
};

// The order of this list is the order of the filter's arguments.
const Kind kinds[] = {
    {Plan::query, Columns::query, {Operator::equal}},
    {Plan::segment, Columns::segmentId, {Operator::equal}},
    {Plan::startAtMost, Columns::start, {Operator::lessOrEqual, Operator::less}},
    {Plan::endAtLeast, Columns::end, {Operator::greaterOrEqual, Operator::greater}},
    {Plan::startAtLeast, Columns::start, {Operator::greaterOrEqual, Operator::greater}},
    {Plan::endAtMost, Columns::end, {Operator::lessOrEqual, Operator::less}},
};

bool fits(const Kind& kind, const Constraint& constraint) {
  if (!constraint.usable || constraint.column != kind.column) return false;
  for (Operator op : kind.operators)
    if (op == constraint.op) return true;
  return false;
}

// The outer loop runs over kinds, so arguments are numbered by kind whatever order the constraints
// come in. For end >= 5 followed by query = 'a', query gets argument 1, end gets 2, and the number
// becomes 0x9.
void takeConstraints(const std::vector<Constraint>& constraints, PlanChoice& choice) {
  int nextArgument = 1;
  for (const Kind& kind : kinds) {
    for (std::size_t i = 0; i < constraints.size(); ++i) {
      if (!fits(kind, constraints[i])) continue;
      choice.argument[i] = nextArgument++;
      choice.omit[i] = kind.bit == Plan::query;
      choice.number |= kind.bit;
      break;
    }
  }
}

void takeOrder(const std::vector<OrderTerm>& order, PlanChoice& choice) {
  // With two or more terms nothing is consumed, and SQLite sorts the rows itself.
  if (order.size() != 1 || order[0].column != Columns::start) return;
  choice.orderConsumed = true;
  choice.number |= order[0].descending ? Plan::descending : Plan::ascending;
}

bool uses(std::uint64_t used, int column) { return (used >> column) & 1; }

void takeColumns(std::uint64_t used, PlanChoice& choice) {
  if (uses(used, Columns::text)) choice.number |= Plan::text;
  if (uses(used, Columns::x) || uses(used, Columns::y) || uses(used, Columns::w) || uses(used, Columns::h))
    choice.number |= Plan::boxes;
  // Bounds and ordering need the times even when the mask names neither start nor end.
  constexpr int needsTimes =
      Plan::startAtMost | Plan::endAtLeast | Plan::ascending | Plan::descending | Plan::startAtLeast | Plan::endAtMost;
  if (uses(used, Columns::start) || uses(used, Columns::end) || (choice.number & needsTimes))
    choice.number |= Plan::times;
}

// The first case that holds wins, so a segment with a query costs 100, not 10000. Limits on either
// column count alike: start <= 9 with end <= 20 gives an upper bound but no lower one, hence
// 5000000.
void estimate(PlanChoice& choice) {
  bool upper = choice.number & (Plan::startAtMost | Plan::endAtMost);
  bool lower = choice.number & (Plan::endAtLeast | Plan::startAtLeast);
  if (choice.number & Plan::segment) {
    choice.cost = 100, choice.rows = 3000;
  } else if (choice.number & Plan::query) {
    choice.cost = 10000, choice.rows = 1000;
  } else if (upper && lower) {
    choice.cost = 100000, choice.rows = 10000;
  } else if (upper || lower) {
    choice.cost = 5000000, choice.rows = 10000000;
  } else {
    choice.cost = 1000000000, choice.rows = 10000000;
  }
}

}  // namespace

PlanChoice choosePlan(const std::vector<Constraint>& constraints, const std::vector<OrderTerm>& order,
                      std::uint64_t used) {
  PlanChoice choice;
  choice.argument.assign(constraints.size(), 0);
  choice.omit.assign(constraints.size(), false);
  takeConstraints(constraints, choice);
  takeOrder(order, choice);
  takeColumns(used, choice);
  estimate(choice);
  return choice;
}

}  // namespace ScreenTextTable
