// Index: what the virtual tables read the recorder's index through. It owns
// the connection they are registered on, its statement cache, the sealed
// store adopted on that connection, the search workers, the sealed
// recordings kept for reuse and the open recordings; each of these keeps its
// own state, and this composes them.
//
// The handle (console/AgentIndex) opens the connection, decides the index's form and
// makes one Index; the tables hold it strongly (shared_ptr) for as long as a
// cursor reads.
//
// Threads: the Index, its caches and its connection are used by one thread,
// the one that runs the agent's statement (SQLite calls the virtual tables
// back on it), except interrupt()s of the connection. Parallel work runs on
// the Search's own connections.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Sqlite.h"
#include "open/OpenRecordings.h"
#include "pack/KeptRecordings.h"
#include "pack/LineRange.h"
#include "search/LineCache.h"
#include "search/OpenLineMatcher.h"

namespace pack {
class Store;
}  // namespace pack
namespace search {
class Search;
}  // namespace search

class Index : public std::enable_shared_from_this<Index> {
 public:
  // Takes the connection opened on the index at `path`.
  static std::shared_ptr<Index> make(sql::Connection connection, std::string path);
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  sqlite3* db() const { return connection_.get(); }
  const std::string& path() const { return path_; }
  // The cached statement for this exact text, reset and wrapped so that it is
  // reset again when the use ends; nothing when it can't be prepared.
  std::optional<sql::Use> prepared(const std::string& text) { return statements_.use(text); }
  // Column 0 of the first row as text; nothing for no row, NULL or an error.
  std::optional<std::string> text(const std::string& sql);

  // Once the index is known to be in pack form: the sealed store on this
  // connection, and the open recordings' database at `recentPath` attached
  // as `recent` (empty when there is none).
  void openPacks(const std::string& recentPath);
  // The sealed store; null unless the index is in pack form.
  pack::Store* store() const { return store_.get(); }

  // --- Readability of the sealed recordings ---
  // Begins the version check on a thread and a connection of its own, to
  // overlap the opening and the first statement; that connection then serves
  // as the first Search's first worker.
  void checkAside();
  // Drops the check made aside, waiting for it: its answer means nothing for
  // an index that is not in pack form.
  void dropAsideCheck() { readability_ = {}; }
  // Makes the check now, on the handle's store.
  void check();
  // Why every statement is refused: the index holds recordings in a format
  // this build can't read. Waits for the check made aside, if under way.
  const std::optional<std::string>& unreadable();

  // Brings generation, parts, kept recordings and the search up to date.
  void refresh();
  // refresh(), and the version check made again whenever the generation has
  // moved since it was last made.
  void catchUp();
  // Ascending part numbers of the full-text index, as of refresh().
  const std::vector<std::int64_t>& parts() const { return parts_; }

  // The search workers, created on first use; null when they can't be made.
  std::shared_ptr<search::Search> search();
  // Whether a Search with several worker connections is open now.
  bool searchesInParallel() const;
  // The Search open now, if any.
  const std::shared_ptr<search::Search>& searching() const { return searching_; }

  // A sealed recording decoded once and kept for reuse; null when there is
  // no store or it can't be read.
  const pack::KeptRecordings::Kept* recording(std::int64_t segment);
  const pack::KeptRecordings& kept() const { return kept_; }

  open_recordings::OpenRecordings& openRecordings() { return *open_; }
  search::OpenLineMatcher& lineMatcher() { return lineMatcher_; }

  // Ascending sealed line numbers matching `expression`, grouped by part;
  // an expression searched before in this generation is answered from what
  // was found then. Throws Failure with the engine's message.
  std::shared_ptr<const std::vector<std::int64_t>> lines(const std::string& expression,
                                                         std::optional<pack::LineRange> among);

 private:
  Index(sql::Connection connection, std::string path);
  // Keeps the answer of the check made aside, once it is there.
  void takeAsideCheck();
  // numbering.generation as the connection reads it now; -1 when it can't.
  std::int64_t currentGeneration();

  // Declared first, so that it closes after everything that uses it.
  sql::Connection connection_;
  const std::string path_;
  sql::StatementCache statements_;
  std::shared_ptr<pack::Store> store_;
  std::unique_ptr<open_recordings::OpenRecordings> open_;
  search::OpenLineMatcher lineMatcher_;
  pack::KeptRecordings kept_;
  std::shared_ptr<search::Search> searching_;
  std::int64_t generation_ = -1;         // numbering.generation last seen by refresh()
  std::int64_t checkedGeneration_ = -1;  // the generation catchUp() last made the check at
  std::vector<std::int64_t> parts_;
  // Lines found in generation_, emptied when it moves on.
  search::LineCache found_;

  // The check made aside: the connection it ran on and its answer.
  struct AsideCheck {
    std::shared_ptr<pack::Store> store;
    std::optional<std::string> unreadable;
  };
  // Under way; absent in the answer when its connection couldn't be opened
  // (the handle's store then checks). Invalid when there is none or once
  // taken.
  std::future<std::optional<AsideCheck>> readability_;
  // The check's answer, once taken; its store is handed over once.
  std::optional<AsideCheck> checkedAside_;
  std::optional<std::string> unreadable_;
};
