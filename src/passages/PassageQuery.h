// PassageQuery: which lines of one part's matching passages match an
// expression.
//
// The passage matching function hands every passage row that matches to
// `row`, which finds the passage in `seg_passages` (where each of its lines
// ends in token positions) and applies the line rule chosen from the
// expression's `PassageAsk`: term positions decide for the common shapes;
// otherwise candidate lines are collected and `finish` has the engine judge
// each alone. `finish` then gives the part's matching lines.
//
// One query serves one part's search on one store: create it, run the passage
// statement with `row` as the sink's callback, call `clearPosition()` whatever
// the outcome, then `finish()` once. The store must outlive the query, and
// a store serves one query at a time: they would share its cached
// seg_passages statement.
//
// `row` is defined in PassageLineRules.cpp; the rest in PassageQuery.cpp.
//
// Threads: the query, its store and its statements belong to the thread that
// steps the passage statement (the engine calls `row` on that thread).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "base/Sqlite.h"
#include "pack/TextChunks.h"
#include "passages/PassageAsk.h"
#include "passages/PassageCursor.h"

namespace pack {
class Store;
}  // namespace pack

namespace passages {

class PassageQuery {
 public:
  // The rule that turns a passage's term instances into lines.
  enum class Mode {
    single,     // one phrase: the lines holding an instance
    any,        // the lines holding an instance of any phrase
    lineStart,  // the lines that an instance of the one phrase begins
    all,        // the lines holding instances of every phrase
    except,     // every wanted phrase and not the excluded one
    judge,      // candidate lines, judged by the engine in finish()
  };

  // One term instance of a passage: its first token and its phrase. Ordered
  // by position, then phrase.
  struct Instance {
    std::int32_t offset = 0;
    std::int32_t phrase = 0;
    auto operator<=>(const Instance&) const = default;
  };

  // Everything a query keeps between rows. The buffers are allocated once per
  // query and reused for every row, so a part costs no allocation per passage
  // in the usual case.
  struct State {
    Mode mode = Mode::single;
    std::size_t wanted = 0;           // Mode::except: how many wanted phrases
    bool near = false;                // Mode::judge: the expression has a NEAR group
    std::vector<std::int32_t> sizes;  // tokens per phrase, asked on the first row
    bool sized = false;

    // Where the passages of recent rows were found: the seg_passages
    // statement, stepped forward while row ids ascend, and a cursor into the
    // current row's BLOB (valid only until the statement moves).
    std::optional<sql::Use> statement;  // absent when seg_passages can't be read
    bool stepping = false;              // the statement sits on a row and can move on
    bool located = false;               // first, end and sought describe a recording
    std::int64_t first = 0;             // the current recording's first line
    std::int64_t end = 0;               // its last line + 1
    std::int64_t sought = 0;            // the line that located it
    PassageCursor cursor;

    std::vector<std::int32_t> ends;        // per line of the passage: first token after it
    std::vector<std::uint64_t> has;        // per line: phrases with an instance in it (bit h mod 64)
    std::vector<Instance> instances;       // the passage's instances, by position
    std::vector<Instance> sorting;         // room for putting them in order
    std::vector<std::uint32_t> positions;  // instances per position, while ordering

    std::vector<std::int64_t> found;  // matching lines, mostly ascending
    std::int64_t last = -1;           // the line recorded last in ascending order
    bool unsorted = false;            // found needs sorting in finish()

    std::vector<std::int64_t> alone;  // Mode::judge: single candidate lines
    std::vector<std::int64_t> over;   // Mode::judge: (first line, count) groups crossed by a phrase
  };

  PassageQuery(pack::Store& store, std::string expression);
  ~PassageQuery();
  PassageQuery(const PassageQuery&) = delete;
  PassageQuery& operator=(const PassageQuery&) = delete;

  const PassageAsk& ask() const { return ask_; }
  // The expression that selects the passages worth looking into: the ask's
  // own query or candidates, else the expression itself.
  std::string selecting() const;

  // The line rule for one matching passage row.
  void row(const Fts5ExtensionApi* api, Fts5Context* context);
  // Ends the search in seg_passages: drops the BLOB, stops stepping forward
  // and resets the statement, so no read stays open on the connection.
  void clearPosition();
  // The matching lines, ascending and distinct; a failure only from judging.
  Result<std::vector<std::int64_t>> finish();

  // Mode::judge's groups of lines, as (first line, count).
  std::vector<std::pair<std::int64_t, std::int64_t>> spans() const;
  const State& state() const { return *state_; }

 private:
  // Which phrase sets make a line (or a group of lines) match, for the rules
  // over all phrases and over wanted-but-not-excluded phrases.
  struct Masks {
    std::uint64_t required = 0;
    std::uint64_t forbidden = 0;
    std::int64_t relevant = 0;  // phrases below this decide; the others only exclude

    static Masks all(std::int64_t phrases);
    static Masks except(std::size_t wanted);
    bool allow(std::uint64_t set) const { return (set & required) == required && (set & forbidden) == 0; }
  };

  // Line rules (PassageLineRules.cpp).
  void phraseLines(const Fts5ExtensionApi* api, Fts5Context* context, std::int64_t rowid, std::size_t lines);
  // These take the row's instances from state_->instances.
  void anyLines(std::int64_t rowid, std::size_t lines);
  void allLines(std::int64_t rowid, std::size_t lines);
  void crossingGroups(std::int64_t rowid, std::size_t lines, const Masks& masks);
  void candidateLines(std::int64_t rowid, std::size_t lines);
  void size(const Fts5ExtensionApi* api, Fts5Context* context);
  // Phrase h's length in tokens; 1 when unknown.
  std::int64_t tokens(std::int64_t phrase) const;

  // Finding passages (PassageQuery.cpp).
  void locate(std::int64_t line);
  std::size_t find(std::int64_t line);
  void useRow(std::int64_t line);

  void record(std::int64_t line);
  void record(std::int64_t first, std::int64_t last);
  // A judged line's text as stored, "" when no chunk holds it.
  std::string text(std::int64_t line);

  pack::Store& store_;
  const std::string expression_;
  const PassageAsk ask_;
  const std::unique_ptr<State> state_;
  std::optional<pack::TextChunks::Stored> chunk_;  // the text chunk used last
};

}  // namespace passages
