// AgentIndex: the run's one handle on the recorder's index.
//
// It opens kestrin.sqlite read-only, decides whether the index is in pack
// form, attaches kestrin-recent.sqlite as `recent`, adopts the connection into
// a sealed `PackStore::Store`, registers the `screen_text` and
// `kestrin_frames` modules and creates `temp.frames`. Everything else reaches
// the data through it: the query runner runs the agent's statement on its
// connection, and the virtual tables ask it for parts, searches, sealed and
// open recordings and matching lines.
//
// The operations are grouped by the subsystem that owns them; each group is
// defined in that subsystem's folder:
//   opening, statement cache, refresh, search(),
//   interrupt(), catchUp(), outgrown()              src/console/AgentIndex.cpp
//   run(), runPrinted(), runTyped(), runEach()      src/console/QueryRunner.cpp
//   recording()                                     src/pack/KeptRecordings.cpp
//   frames(), openRecordings(), open(),
//   prepareOpen()                                   src/open/
//   linesMatching(), expressionError()              src/search/OpenLineMatching.cpp
//   lines()                                         src/search/LineSearch.cpp
//
// Threads: the handle, its caches and its connection are used by one thread,
// the one that runs the agent's statement (SQLite calls the virtual tables
// back on it). Parallel work runs on the `Search`'s own connections.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "base/Sqlite.h"
#include "console/OutputText.h"

namespace PackStore {
class Store;
class Recording;
struct OpenFrames;
class RecentReader;
}  // namespace PackStore
class Search;

class AgentIndex : public std::enable_shared_from_this<AgentIndex> {
 public:
  // The handle's error value; its printed form is `description`.
  struct Failure {
    std::string description;
  };

  // The answer to one statement: column names, rows of optional texts (an
  // absent value is SQL NULL) and whether rows beyond the limit existed.
  struct Answer {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    bool more = false;
  };

  // The same answer as the command line prints it: the header line, then one
  // line per row (see OutputText), built while the statement steps so that a
  // large answer is held once, as text, rather than cell by cell.
  struct Printed {
    OutputText text;
    bool more = false;
  };

  // One value as a statement gave it: NULL, an integer, a real, a text (as
  // answered: up to its first NUL, ill-formed UTF-8 replaced, before the
  // printed form's replacements) or a BLOB, by its size in bytes.
  struct BlobSize {
    std::int64_t bytes;
  };
  using Value = std::variant<std::monostate, std::int64_t, double, std::string, BlobSize>;

  // An answer as values, and as the same text runPrinted() would make of it:
  // for a caller that hands an answer on both ways.
  struct Typed {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    Printed printed;
  };
  // Given each row in turn (its values may be moved from); false to stop.
  using RowSink = std::function<bool(std::vector<Value>&)>;

  // An argument bound to the agent's statement.
  using Argument = std::variant<double, std::int64_t, std::string, std::monostate>;

  // A sealed recording decoded once and kept for reuse (the last 8).
  struct Kept {
    std::int64_t segment;
    std::shared_ptr<PackStore::Recording> recording;
    std::shared_ptr<const std::vector<double>> times;
  };

  // A closed range of global line numbers.
  struct LineRange {
    std::int64_t lower;
    std::int64_t upper;
  };

  struct Open;  // an open recording's lines and sightings (src/open/OpenView.h)

  // Process-wide: the writer of timing marks, empty unless marks are on.
  static std::function<void(std::string_view)>& mark();

  // Opens the index in `folder`; nothing when there is no index there or
  // SQLite can't open it. Throws Failure with the refusal when the index, or
  // the open recordings' database beside it, is there but can't be read now
  // (see refuseIfTroubled), or is not a regular file.
  // With `checkAside`, the version check (see refuseIfUnreadable) runs on a
  // thread and a connection of its own while the first statement runs:
  // for a process that answers one statement and never forks, since the
  // thread outlives this call. Otherwise the check is done here.
  static std::shared_ptr<AgentIndex> open(std::string folder, bool checkAside = false);
  ~AgentIndex();
  AgentIndex(const AgentIndex&) = delete;
  AgentIndex& operator=(const AgentIndex&) = delete;

  // --- Statement cache and small reads (src/console/AgentIndex.cpp) ---
  // The cached statement for this exact text, reset and wrapped so that it is
  // reset again when the use ends; nothing when it can't be prepared.
  std::optional<sql::Use> prepared(const std::string& text);
  // Column 0 of the first row as text; nothing for no row, NULL or an error.
  std::optional<std::string> text(const std::string& sql);
  // Brings generation, parts, kept and searching up to date.
  void refresh();
  // The search workers, created on first use; null when they can't be made.
  std::shared_ptr<Search> search();

  // Throws the refusal of every statement when the index holds recordings
  // in a format this build can't read. The check reads a row of every sealed
  // recording; when it runs aside (see open()), the statement is prepared
  // and stepped meanwhile, and this waits for it and fills `unreadable`.
  void refuseIfUnreadable();

  // Throws the refusal of a statement during which a read of the index or
  // of the open recordings' database was cut short (sql::trouble): the file
  // busy past the wait, damaged, not a database, waiting for the recorder
  // to roll back a write, or unreadable. `reading` names the file when the
  // connection that failed reads two.
  void refuseIfTroubled(const std::string& reading = "") const;

  // --- The agent's statement (src/console/QueryRunner.cpp) ---
  // Throws Failure with the exact message of a refusal or an SQL error.
  // Each statement waits for the recorder within one deadline of its own,
  // the first one together with open().
  Answer run(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  // The same statement with the same checks and messages, answered as text.
  Printed runPrinted(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  // runPrinted() keeping the rows' values too. With `lasting`, for a handle
  // that answers statement after statement, a statement that would change
  // the connection for the ones after it (a transaction, ATTACH, DETACH, a
  // PRAGMA given a value) is refused as well.
  Typed runTyped(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows,
                 bool lasting);
  // The same checks and messages, the rows handed to `sink` as they are
  // stepped; answers the column names.
  std::vector<std::string> runEach(std::string_view statement, const std::vector<Argument>& arguments, bool lasting,
                                   const RowSink& sink);

  // --- A handle that lives for many statements (src/console/AgentIndex.cpp) ---
  // Stops the statement running on the handle's connection at SQLite's next
  // look, from any thread; the statement fails with "interrupted". Work on
  // the Search's and the helpers' connections is not reached by it.
  void interrupt();
  // refresh(), and the version check made again whenever the generation has
  // moved since it was last made: what a new handle would refuse, this one
  // refuses from then on.
  void catchUp();
  // Whether a new handle on the folder would be made otherwise than this one
  // was: the index has moved to pack form, or the open recordings' file has
  // become readable, since. A handle doesn't change its form; make a new one.
  bool outgrown();

  // --- Sealed recordings kept for reuse (src/pack/KeptRecordings.cpp) ---
  const Kept* recording(std::int64_t segment);

  // --- Open recordings (src/open/) ---
  std::shared_ptr<const PackStore::OpenFrames> frames(std::int64_t segment);
  std::vector<std::int64_t> openRecordings();
  std::shared_ptr<const Open> open(std::int64_t segment);
  // Brings the frames of these open recordings up to date, and with `place`
  // their lines too, as frames() and open() would one by one; what has to be
  // read, decoded or placed is done on parallel threads, one recording at a
  // time each, helpers reading on connections of their own. With `check`, a
  // recording is decoded and placed only when `check` holds for one of the
  // texts it would number; the answer says, per recording, whether it has
  // frames and (with `check`) passed.
  std::vector<bool> prepareOpen(const std::vector<std::int64_t>& segments, bool place,
                                const std::function<bool(std::string_view)>* check = nullptr);

  // --- Line search (src/search/) ---
  // Which of `lines` the full-text expression matches, each line alone.
  Result<std::vector<bool>> linesMatching(const std::string& expression, const std::vector<std::string>& lines);
  // The engine's message for an expression that can't be evaluated.
  std::optional<std::string> expressionError(const std::string& expression);
  // Ascending sealed line numbers matching `expression`, grouped by part.
  // Throws PackStore::Failure with the engine's message.
  std::vector<std::int64_t> lines(const std::string& expression, std::optional<LineRange> among,
                                  std::optional<std::int64_t> part);

  // --- State, read by the subsystems that serve the handle ---
  std::string path;                 // folder + "/kestrin.sqlite"
  sqlite3* db = nullptr;            // owned; closed by the destructor
  bool inPacks = false;             // the index is in pack form
  bool hasRecent = false;           // kestrin-recent.sqlite is attached as `recent`
  std::string recentPath;           // that file, when attached
  bool recentReadable = false;      // kestrin-recent.sqlite was readable when the handle opened
  std::shared_ptr<PackStore::Store> store;
  std::optional<std::string> unreadable;  // why every statement is refused; see refuseIfUnreadable()
  sql::StatementCache statements;
  std::shared_ptr<Search> searching;
  std::int64_t generation = -1;     // numbering.generation last seen by refresh()
  std::int64_t checkedGeneration = -1;  // the generation catchUp() last made the version check at
  std::vector<std::int64_t> parts;  // ascending
  // Open recordings' lines and frames, each as of one state of its frames.
  std::unordered_map<std::int64_t, std::shared_ptr<const Open>> opened;
  std::unordered_map<std::int64_t, std::shared_ptr<const PackStore::OpenFrames>> openFrames;
  // Open recordings' (count, largest stamp) as last read, and the recent
  // database's data_version then: while it stays the same, no other
  // connection has written the file, so they are still current.
  std::int64_t recentVersion = -1;
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> recentStates;
  // Connections of prepareOpen()'s helper threads to the recent database,
  // opened as first needed; one per helper.
  std::vector<std::unique_ptr<PackStore::RecentReader>> recentReaders;
  std::vector<Kept> kept;           // oldest first, at most 8
  bool madeLines = false;           // temp.screen_text_lines exists
  // The version check made aside: the connection it ran on and its answer
  // (the reason, or nothing when readable). That connection then serves as
  // the first Search's first worker, whose own check it has already made.
  struct AsideCheck {
    std::shared_ptr<PackStore::Store> store;
    std::optional<std::string> unreadable;
  };
  // Under way; absent in the answer when its connection couldn't be opened
  // (the handle's store then checks). Invalid when the check ran in open()
  // or once takeAsideCheck() has taken its answer.
  std::future<std::optional<AsideCheck>> readability;
  // The check's answer, once taken; its store is handed over once.
  std::optional<AsideCheck> checkedAside;
  bool opening = true;  // no statement has run yet: the first shares open()'s deadline

 private:
  AgentIndex() = default;
  // Waits for the version check made aside, if there is one, and keeps its
  // answer in `checkedAside`.
  void takeAsideCheck();
  // run() and runPrinted() without the version check.
  Answer answer(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  Printed printed(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  bool movedToPacks();
  // Attaches the open recordings' database as `recent`; leaves it out when
  // there is none, or it has no table of frames. Throws the refusal when it
  // is there but can't be read now.
  void attachRecent(const std::string& recentPath);
};
