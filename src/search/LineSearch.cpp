// The sealed line search across parts: sequential on the handle's connection
// while it is quick, then handed to the search workers.
#include "search/LineSearch.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/Failure.h"
#include "pack/Store.h"

namespace search {

namespace {

// Past this much time on the handle's connection the remaining parts go to
// the workers; less when a Search with several connections is already open.
constexpr std::int64_t kBudgetNanoseconds = 3'000'000;
constexpr std::int64_t kBudgetWithWorkersNanoseconds = 500'000;

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void append(Search::Lines& to, const Search::Lines& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

Search::Lines Search::lines(const std::string& expression, Range among, const std::vector<std::int64_t>& list) {
  std::vector<std::int64_t> order = list;
  std::sort(order.begin(), order.end());
  if (order.empty()) return {};
  // A failing part is reported in part order, whichever worker met it first.
  std::vector<Lines> results(order.size());
  std::vector<std::optional<std::string>> failures(order.size());
  auto searchPart = [&](std::size_t k, pack::Store& store) {
    try {
      results[k] = lines(order[k], expression, among, store);
    } catch (const Failure& failure) {
      failures[k] = failure.what();
    }
  };
  // Alone on this thread first, so that a malformed expression fails before
  // any worker starts.
  perform(1, [&](std::size_t, pack::Store& store) { searchPart(0, store); });
  if (failures[0]) throw Failure{*failures[0]};

  // The rest on the workers, each reading its parts in one transaction: a
  // part's searches are many statements (its two tables, its passages, the
  // texts of judged lines).
  perform(order.size() - 1, [&](std::size_t k, pack::Store& store) { searchPart(1 + k, store); });
  Lines all;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (failures[k]) throw Failure{*failures[k]};
    append(all, results[k]);
  }
  return all;
}

Search::Lines sealedLines(pack::Store& store, const std::vector<std::int64_t>& parts, const std::string& expression,
                          Search::Range among, bool workersOpen,
                          const std::function<std::shared_ptr<Search>()>& workers) {
  Search::Lines found;
  std::int64_t start = nowNanoseconds();
  std::int64_t budget = workersOpen ? kBudgetWithWorkersNanoseconds : kBudgetNanoseconds;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    append(found, Search::lines(parts[i], expression, among, store));
    if (parts.size() - i - 1 < 2 || nowNanoseconds() - start <= budget) continue;
    if (auto search = workers()) {
      std::vector<std::int64_t> rest(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.end());
      append(found, search->lines(expression, among, rest));
      return found;
    }
  }
  return found;
}

}  // namespace search
