// Store::judge: which of a few texts a full-text expression matches, each
// text taken as a document of its own.
//
// The passage line rules use it for candidate lines whose answer can't be
// read from term positions. The texts go into a contentless temporary FTS5
// table on the store's connection, with the tokenizer of the passage tables,
// and the engine answers the expression over them. Each judgement runs
// inside its own savepoint and clears the table first, so it sees only its
// own texts.
#include <limits>

#include "base/Failure.h"
#include "pack/Store.h"

// judge() is a member of pack::Store and its helpers are file-local, so this
// file opens no namespace of its own.
namespace {

const std::string createJudge =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.passage_judge USING fts5(text, content='', columnsize=0, "
    "tokenize='unicode61 remove_diacritics 2')";
const std::string clearJudge = "INSERT INTO temp.passage_judge(passage_judge) VALUES('delete-all')";
const std::string insertText = "INSERT INTO temp.passage_judge(rowid, text) VALUES (?1,?2)";
const std::string matchTexts = "SELECT rowid FROM temp.passage_judge WHERE passage_judge MATCH ?1";

using Flags = Result<std::vector<bool>>;

// The savepoint of one judgement, released however the judgement ends. A
// failed release changes nothing for the caller: the judgement's answer or
// failure stands.
class JudgeSavepoint {
 public:
  explicit JudgeSavepoint(pack::Store& store) : store_(store) { store_.exec("SAVEPOINT passage_judge"); }
  ~JudgeSavepoint() { sql::exec(store_.db, "RELEASE passage_judge"); }
  JudgeSavepoint(const JudgeSavepoint&) = delete;
  JudgeSavepoint& operator=(const JudgeSavepoint&) = delete;

 private:
  pack::Store& store_;
};

// Binds a text as ?2; Use::bindText can't report a text too long to bind,
// which would leave the previous text bound and judge it twice.
bool bindText(sql::Use& use, std::string_view text) {
  return sqlite3_bind_text64(use.get(), 2, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

std::optional<std::string> insertAll(pack::Store& store, const std::vector<std::string_view>& texts) {
  sql::Use insert = store.prepared(insertText);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    insert.reset();
    insert.bind(1, static_cast<std::int64_t>(i + 1));
    if (texts[i].size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        !bindText(insert, texts[i])) {
      return sqlite3_errstr(SQLITE_TOOBIG);
    }
    if (insert.step() != SQLITE_DONE) return sql::errorMessage(store.db);
  }
  return std::nullopt;
}

Flags matching(pack::Store& store, const std::string& expression, std::size_t count) {
  std::vector<bool> flags(count, false);
  sql::Use match = store.prepared(matchTexts);
  match.bindText(1, expression);
  int rc;
  while ((rc = match.step()) == SQLITE_ROW) {
    std::int64_t rowid = match.int64(0);
    if (rowid >= 1 && static_cast<std::uint64_t>(rowid) <= count) flags[static_cast<std::size_t>(rowid - 1)] = true;
  }
  if (rc != SQLITE_DONE) return Flags::failure(sql::errorMessage(store.db));
  return flags;
}

}  // namespace

Flags pack::Store::judge(const std::string& expression, const std::vector<std::string_view>& texts) {
  if (texts.empty()) return std::vector<bool>{};
  try {
    if (!judges) {
      exec(createJudge);
      judges = true;
    }
    JudgeSavepoint savepoint(*this);
    exec(clearJudge);
    if (auto failure = insertAll(*this, texts)) return Flags::failure(*failure);
    return matching(*this, expression, texts.size());
  } catch (const Failure& failure) {
    return Flags::failure(failure.description());
  }
}
