/*
 * Opens stores on the index's path as runs need them and keeps them for later runs. perform()
 * picks its stores through workers() under the lock, lets go of it, then ties worker w to store w
 * until the run ends, with one transaction around that worker's jobs. numbering() reads through
 * `aside`, a connection that never joins the list the workers draw from.
 */
#include "search/Search.h"

#include <algorithm>
#include <optional>

#include "base/Failure.h"
#include "base/ParallelLoop.h"
#include "pack/Numbering.h"
#include "pack/Store.h"
#include "search/ReadTransaction.h"

namespace search {

namespace {

constexpr int kPerPart = 2048;

std::shared_ptr<pack::Store> openStore(const std::string& path) { return pack::Store::open(path, kPerPart, true); }

}  // namespace

Search::Search(std::string path_) : Search(std::move(path_), nullptr, std::nullopt) {}

Search::Search(std::string path_, std::shared_ptr<pack::Store> first, const std::optional<std::string>& unreadable)
    : path(std::move(path_)) {
  if (first) {
    if (unreadable) throw Failure{*unreadable};
  } else {
    first = openStore(path);
    if (auto reason = first->unreadable()) throw Failure{*reason};
  }
  // An index without a numbering table, or with no row in it, is still accepted and counts as
  // generation 0.
  try {
    auto statement = first->prepared("SELECT generation FROM numbering");
    if (statement.next()) generation = statement.int64(0);
  } catch (const Failure&) {
    generation = 0;
  }
  connections.push_back(std::move(first));
}

Search::~Search() = default;

std::shared_ptr<const pack::Numbering> Search::numbering() {
  std::lock_guard guard(lock);
  if (!numbered) {
    if (!aside) {
      try {
        aside = openStore(path);
      } catch (const Failure&) {
        // An empty numbering stands in for the life of this Search.
      }
    }
    numbered = std::make_shared<const pack::Numbering>(aside ? aside->numbering() : pack::Numbering{});
  }
  return numbered;
}

std::size_t Search::connectionCount() {
  std::lock_guard guard(lock);
  return connections.size();
}

std::vector<std::shared_ptr<pack::Store>> Search::workers(std::size_t count) {
  std::size_t wanted = std::max<std::size_t>(1, std::min(activeProcessors(), count));
  while (connections.size() < wanted) {
    try {
      connections.push_back(openStore(path));
    } catch (const Failure&) {
      break;  // fewer workers, at least the first
    }
  }
  // An earlier, larger run may have left more stores open than this one wants: with 6 open and 3
  // wanted, the first 3 are used.
  std::size_t used = std::min(connections.size(), wanted);
  return {connections.begin(), connections.begin() + static_cast<std::ptrdiff_t>(used)};
}

void Search::perform(std::size_t count, const std::function<void(std::size_t, pack::Store&)>& body) {
  if (count == 0) return;
  // Declared before `reading`, so the transactions commit while these pointers still hold their
  // stores.
  std::vector<std::shared_ptr<pack::Store>> stores;
  {
    // Held just while the stores are picked: `body` may then call numbering() or
    // connectionCount(), which lock the same non-recursive mutex.
    std::lock_guard guard(lock);
    stores = workers(count);
  }
  // One read transaction per worker, begun at its first job: every job of
  // this run sees the same snapshot and the page cache stays warm between
  // jobs.
  std::vector<std::optional<ReadTransaction>> reading(stores.size());
  parallelJobs(stores.size(), count, [&](std::size_t w, std::size_t i) {
    if (!reading[w]) reading[w].emplace(*stores[w]);
    body(i, *stores[w]);
  });
}

}  // namespace search
