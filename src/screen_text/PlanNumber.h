// PlanNumber: how `screen_text` answers SQLite's planner, kept apart from the
// SQLite callbacks so the encoding can be tested as a plain function.
//
// The plan number is a bit set. Up to six constraints are taken, in this fixed
// order of kinds, and become the filter's arguments in the same order:
//
//   bit    column       operators   becomes
//   0x1    query        =           the full-text expression (omitted: the
//                                   table itself decides which rows match)
//   0x2    segment_id   =           the one recording to read
//   0x4    start        <= <        startAtMost
//   0x8    end          >= >        endAtLeast
//   0x200  start        >= >        startAtLeast
//   0x400  end          <= <        endAtMost
//
// For each kind the first usable constraint in SQLite's list wins; later ones
// of the same kind are left to SQLite. A strict comparison is read as the
// inclusive bound of the same value, which is safe because only `query` is
// omitted: SQLite still tests every other constraint on each row.
//
// A single ORDER BY on `start` is consumed: 0x10 ascending, 0x20 descending.
// 0x40 (text used), 0x80 (a box column used) and 0x100 (times used, bounded or
// ordered) let the cursor skip decoding what the statement never reads.
//
// Costs steer SQLite towards plans that name a recording, a query or both
// time bounds.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ScreenTextTable {

// The declared columns' numbers; `query` is hidden.
namespace Columns {
inline constexpr int segmentId = 0;
inline constexpr int start = 1;
inline constexpr int end = 2;
inline constexpr int text = 3;
inline constexpr int x = 4;
inline constexpr int y = 5;
inline constexpr int w = 6;
inline constexpr int h = 7;
inline constexpr int line = 8;
inline constexpr int query = 9;
}  // namespace Columns

// The plan number's bits.
namespace Plan {
inline constexpr int query = 0x1;
inline constexpr int segment = 0x2;
inline constexpr int startAtMost = 0x4;
inline constexpr int endAtLeast = 0x8;
inline constexpr int ascending = 0x10;
inline constexpr int descending = 0x20;
inline constexpr int text = 0x40;
inline constexpr int boxes = 0x80;
inline constexpr int times = 0x100;
inline constexpr int startAtLeast = 0x200;
inline constexpr int endAtMost = 0x400;
}  // namespace Plan

// The comparison operators the table looks at; every other one is `other`.
enum class Operator { equal, less, lessOrEqual, greater, greaterOrEqual, other };

struct Constraint {
  int column = 0;
  Operator op = Operator::other;
  bool usable = false;
};

struct OrderTerm {
  int column = 0;
  bool descending = false;
};

// What xBestIndex reports back. `argument` and `omit` are parallel to the
// constraints given: argument 0 means "not passed to the filter".
struct PlanChoice {
  int number = 0;
  std::vector<int> argument;
  std::vector<bool> omit;
  bool orderConsumed = false;
  double cost = 0;
  std::int64_t rows = 0;
};

// `used` is SQLite's colUsed mask: bit i for column i.
PlanChoice choosePlan(const std::vector<Constraint>& constraints, const std::vector<OrderTerm>& order,
                      std::uint64_t used);

// The bits whose filter arguments arrive, in argument order.
inline constexpr int argumentBits[] = {Plan::query,      Plan::segment,      Plan::startAtMost,
                                       Plan::endAtLeast, Plan::startAtLeast, Plan::endAtMost};

}  // namespace ScreenTextTable
