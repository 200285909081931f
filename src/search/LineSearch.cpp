// The sealed line search across parts: sequential on the handle's connection
// while it is quick, then handed to the search workers.
#include <algorithm>
#include <chrono>

#include "console/AgentIndex.h"
#include "pack/Failure.h"
#include "pack/Store.h"
#include "search/Search.h"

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

Search::Lines orThrow(Result<Search::Lines> result) {
  if (!result) throw PackStore::Failure{result.error()};
  return std::move(result.value());
}

}  // namespace

Search::Lines Search::lines(const std::string& expression, Range among, const std::vector<std::int64_t>& list) {
  std::vector<std::int64_t> order = list;
  std::sort(order.begin(), order.end());
  std::vector<Result<Lines>> results(order.size(), Lines{});
  if (order.empty()) return {};
  // Alone on this thread first, so that a malformed expression fails before
  // any worker starts.
  perform(1, [&](std::size_t, PackStore::Store& store) { results[0] = lines(order[0], expression, among, store); });
  if (!results[0]) throw PackStore::Failure{results[0].error()};

  // The rest on the workers, each reading its parts in one transaction: a
  // part's searches are many statements (its two tables, its passages, the
  // texts of judged lines).
  perform(order.size() - 1, [&](std::size_t k, PackStore::Store& store) {
    results[1 + k] = lines(order[1 + k], expression, among, store);
  });
  Lines all;
  for (auto& result : results) append(all, orThrow(std::move(result)));
  return all;
}

std::vector<std::int64_t> AgentIndex::lines(const std::string& expression, std::optional<LineRange> among,
                                            std::optional<std::int64_t>) {
  if (!store) return {};
  const std::vector<std::int64_t> list = parts;
  Search::Lines found;
  std::int64_t start = nowNanoseconds();
  for (std::size_t i = 0; i < list.size(); ++i) {
    append(found, orThrow(Search::lines(list[i], expression, among, *store)));
    if (list.size() - i - 1 < 2) continue;
    bool workersOpen = searching && searching->connectionCount() > 1;
    std::int64_t budget = workersOpen ? kBudgetWithWorkersNanoseconds : kBudgetNanoseconds;
    if (nowNanoseconds() - start <= budget) continue;
    if (auto workers = search()) {
      std::vector<std::int64_t> rest(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end());
      append(found, workers->lines(expression, among, rest));
      return found;
    }
  }
  return found;
}
