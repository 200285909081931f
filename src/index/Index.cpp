#include "index/Index.h"

#include <utility>

#include "base/Failure.h"
#include "pack/Store.h"
#include "search/LineSearch.h"
#include "search/Search.h"

namespace {

// Every store in this system uses this part size.
constexpr int kPerPart = 2048;

}  // namespace

std::shared_ptr<Index> Index::make(sql::Connection connection, std::string path) {
  return std::shared_ptr<Index>(new Index(std::move(connection), std::move(path)));
}

Index::Index(sql::Connection connection, std::string path)
    : connection_(std::move(connection)),
      path_(std::move(path)),
      statements_(connection_.get()),
      open_(std::make_unique<open_recordings::OpenRecordings>(statements_, "")),
      lineMatcher_(statements_) {}

Index::~Index() {
  statements_.clear();
  if (store_) store_->forgetStatements();
  open_.reset();
  searching_.reset();
  store_.reset();
}

std::optional<std::string> Index::text(const std::string& sql) {
  auto statement = prepared(sql);
  if (!statement || !statement->next() || statement->isNull(0)) return std::nullopt;
  return statement->text(0);
}

void Index::openPacks(const std::string& recentPath) {
  open_ = std::make_unique<open_recordings::OpenRecordings>(statements_, recentPath);
  store_ = pack::Store::adopting(db(), path_, kPerPart, false);
}

void Index::checkAside() {
  readability_ = std::async(std::launch::async, [path = path_]() {
    std::optional<AsideCheck> check;
    try {
      auto store = pack::Store::open(path, kPerPart, true);
      auto reason = store->unreadable();
      check = AsideCheck{std::move(store), std::move(reason)};
    } catch (const Failure&) {
      // No second connection: the handle's own store checks instead.
    }
    return check;
  });
}

void Index::check() { unreadable_ = store_->unreadable(); }

void Index::takeAsideCheck() {
  if (!readability_.valid()) return;
  checkedAside_ = readability_.get();
  unreadable_ = checkedAside_ ? checkedAside_->unreadable : store_->unreadable();
}

const std::optional<std::string>& Index::unreadable() {
  takeAsideCheck();
  return unreadable_;
}

std::int64_t Index::currentGeneration() {
  auto statement = prepared("SELECT generation FROM numbering");
  return statement && statement->next() ? statement->int64(0) : -1;
}

void Index::refresh() {
  std::int64_t current = currentGeneration();
  if (current == generation_) return;
  generation_ = current;
  kept_.clear();
  found_.clear();
  parts_.clear();
  if (auto statement = prepared("SELECT part FROM parts ORDER BY part")) {
    while (statement->next()) parts_.push_back(statement->int64(0));
  }
  if (searching_ && searching_->generation != generation_) searching_.reset();
}

void Index::catchUp() {
  takeAsideCheck();
  refresh();
  // A new generation is what a sealing batch leaves: the only change that
  // can bring recordings of another format.
  if (store_ && checkedGeneration_ != generation_) {
    unreadable_ = store_->unreadable();
    checkedGeneration_ = generation_;
  }
}

std::shared_ptr<search::Search> Index::search() {
  if (!searching_) {
    // The connection of the check made aside, which has read what a new
    // Search's first worker would read again: waiting for it costs less.
    takeAsideCheck();
    std::shared_ptr<pack::Store> checked;
    std::optional<std::string> reason;
    if (checkedAside_ && checkedAside_->store) {
      checked = std::exchange(checkedAside_->store, nullptr);
      reason = checkedAside_->unreadable;
    }
    try {
      searching_ = checked ? std::make_shared<search::Search>(path_, std::move(checked), reason)
                           : std::make_shared<search::Search>(path_);
    } catch (const Failure&) {
      // The next call tries again; callers fall back to sequential work.
    }
  }
  return searching_;
}

bool Index::searchesInParallel() const { return searching_ && searching_->connectionCount() > 1; }

const pack::KeptRecordings::Kept* Index::recording(std::int64_t segment) {
  if (!store_) return nullptr;
  return kept_.recording(segment, *store_);
}

std::shared_ptr<const std::vector<std::int64_t>> Index::lines(const std::string& expression,
                                                              std::optional<pack::LineRange> among) {
  if (!store_) return std::make_shared<const std::vector<std::int64_t>>();
  // A sealing batch committed since refresh() is searched afresh, and what
  // is found then is not kept: it may belong to a generation the cache
  // doesn't hold. A read cut short may have missed lines without failing.
  bool sameGeneration = currentGeneration() == generation_;
  if (sameGeneration) {
    if (auto kept = found_.find(expression, among)) return kept;
  }
  auto found = std::make_shared<const std::vector<std::int64_t>>(
      search::sealedLines(*store_, parts_, expression, among, searchesInParallel(), [this] { return search(); }));
  if (sameGeneration && !sql::trouble()) found_.keep(expression, among, found);
  return found;
}
