// Search: the extra read-only connections (workers) of one generation of the
// index, the parallel loop that runs jobs on them, and the index's numbering
// computed once on a connection of its own.
//
// A Search belongs to one Index and one generation: the handle creates
// it on first need and drops it when the generation moves on. Its stores are
// opened by path, read-only; each is used by one thread at a time and never
// shared within a parallel run. `lock` guards `connections`, `numbered` and
// `aside`; the handle's own connection is never used here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pack/LineRange.h"

namespace pack {
class Store;
struct Numbering;
}  // namespace pack

namespace search {

class Search {
 public:
  // Opens the first worker; throws Failure when it can't be opened
  // or the index holds recordings this build can't read.
  explicit Search(std::string path);
  // The same, with a first worker opened earlier whose check has answered
  // `unreadable`.
  Search(std::string path, std::shared_ptr<pack::Store> first, const std::optional<std::string>& unreadable);
  ~Search();

  // The index's numbering, read once per Search on the `aside` connection;
  // empty when that connection can't be opened.
  std::shared_ptr<const pack::Numbering> numbering();

  // Runs body(i, store) for every i in 0..count-1 and returns when all are
  // done, every call inside a read transaction. With several workers each
  // runs its share in its own transaction on its own thread, claiming the
  // next index from a shared counter, so `body` must store its result by
  // index; with one, everything runs on the calling thread.
  void perform(std::size_t count, const std::function<void(std::size_t, pack::Store&)>& body);

  // How many worker connections are open now.
  std::size_t connectionCount();

  // --- Sealed line search (src/search/PartSearch.cpp, src/search/LineSearch.cpp) ---
  // Each throws Failure with the engine's message (a malformed expression, a
  // missing table).
  using Lines = std::vector<std::int64_t>;
  using Range = std::optional<pack::LineRange>;
  // One part: the lines indexed alone, then those inside passages, merged.
  static Lines lines(std::int64_t part, const std::string& expression, Range among, pack::Store& store);
  static Lines linesAlone(std::int64_t part, const std::string& expression, Range among, pack::Store& store);
  static Lines passageLines(std::int64_t part, const std::string& expression, Range among, pack::Store& store);
  // Several parts: the first on the first worker, the rest in parallel.
  Lines lines(const std::string& expression, Range among, const std::vector<std::int64_t>& parts);

  const std::string path;
  std::int64_t generation = 0;  // numbering.generation when created

 private:
  // The first stores to use for `count` jobs; the caller holds `lock`.
  std::vector<std::shared_ptr<pack::Store>> workers(std::size_t count);

  std::mutex lock;
  std::vector<std::shared_ptr<pack::Store>> connections;
  std::shared_ptr<const pack::Numbering> numbered;
  std::shared_ptr<pack::Store> aside;
};

}  // namespace search
