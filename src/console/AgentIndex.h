// AgentIndex: the run's one handle on the recorder's index.
//
// It opens kestrin.sqlite read-only, decides whether the index is in pack
// form, attaches kestrin-recent.sqlite as `recent`, makes the `Index` the
// virtual tables read through (src/index/), registers the `screen_text` and
// `kestrin_frames` modules on its connection and creates `temp.frames`. The
// query runner (src/console/QueryRunner.cpp) runs the agent's statement on
// that connection, with the checks and messages every statement gets.
//
// Threads: the handle and its Index are used by one thread, the one that
// runs the agent's statement, except interrupt().
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/Failure.h"
#include "base/Result.h"
#include "base/Sqlite.h"
#include "console/OutputText.h"
#include "index/Index.h"

class AgentIndex {
 public:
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

  // What the virtual tables read through: the connection, the sealed
  // store, the searches, the kept and the open recordings.
  Index& core() { return *index_; }
  // Column 0 of the first row as text; nothing for no row, NULL or an error.
  std::optional<std::string> text(const std::string& sql) { return index_->text(sql); }
  // Whether the open recordings' database is attached as `recent`.
  bool hasRecent() const { return index_ && index_->openRecordings().attached(); }

  // Throws the refusal of every statement when the index holds recordings
  // in a format this build can't read. The check reads a row of every sealed
  // recording; when it runs aside (see open()), the statement is prepared
  // and stepped meanwhile, and this waits for it.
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

  // No statement has run yet: the first shares open()'s deadline.
  bool opening = true;

 private:
  AgentIndex() = default;
  // run() and runPrinted() without the version check.
  Answer answer(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  Printed printed(std::string_view statement, const std::vector<Argument>& arguments, std::int64_t maxRows);
  bool movedToPacks();
  sqlite3* db() const { return index_->db(); }
  // Attaches the open recordings' database as `recent`; leaves it out (and
  // answers false) when there is none, or it has no table of frames. Throws
  // the refusal when it is there but can't be read now.
  bool attachRecent(const std::string& recentPath);

  std::string path_;             // folder + "/kestrin.sqlite"
  bool inPacks_ = false;         // the index is in pack form
  std::string recentPath_;       // that file, when attached
  bool recentReadable_ = false;  // kestrin-recent.sqlite was readable when the handle opened
  std::shared_ptr<Index> index_;
  bool settingsRefused_ = false;  // the connection has the authorizer of lasting handles' statements
};
