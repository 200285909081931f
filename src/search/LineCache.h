// LineCache: the sealed lines found for the last few expressions, so that a
// handle answering question after question searches a repeated expression
// once. The sealed lines change only with a new generation of the index, so
// the owner empties the cache whenever the generation moves on and keeps in
// it only what was searched in the generation it holds.
//
// Bounded: at most kEntries expressions and kLines lines in all, the least
// recently used going first. One thread (the handle's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/LineRange.h"

namespace search {

class LineCache {
 public:
  using Lines = std::vector<std::int64_t>;
  using Range = std::optional<pack::LineRange>;

  static constexpr std::size_t kEntries = 16;
  static constexpr std::size_t kLines = std::size_t{1} << 22;  // 32 MB of line numbers

  // The lines kept for this expression and range; null when none are.
  std::shared_ptr<const Lines> find(const std::string& expression, Range among);
  // Keeps `lines` as the answer for this expression and range; an answer
  // larger than the whole bound is not kept.
  void keep(const std::string& expression, Range among, std::shared_ptr<const Lines> lines);
  void clear();

 private:
  struct Entry {
    std::string expression;
    Range among;
    std::shared_ptr<const Lines> lines;
  };
  std::list<Entry>::iterator locate(const std::string& expression, Range among);

  std::list<Entry> entries_;  // the most recently used first
  std::size_t lines_ = 0;     // over every entry
};

}  // namespace search
