#include "passages/PassageFunction.h"

#include <exception>
#include <memory>
#include <new>

#include "base/Failure.h"
#include "pack/Store.h"

using pack::LineRange, pack::PassageSink, pack::Store;

namespace passages {
namespace {

// The function's user data: a strong reference to the store's sink, so the
// sink lives as long as the registration on the connection (an adopted
// connection may outlive its store). The engine frees it with the function.
using SinkHold = std::shared_ptr<PassageSink>;

void releaseSink(void* data) { delete static_cast<SinkHold*>(data); }

// Always answers 0: the statement only counts rows to make the engine visit
// them, and 0 keeps the count from growing. An exception must not cross the
// engine's C frames, so it becomes the statement's error.
void passageEach(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int, sqlite3_value**) {
  if (api && context) {
    auto* hold = static_cast<SinkHold*>(api->xUserData(context));
    if (hold && *hold && (*hold)->each) {
      try {
        (*hold)->each(api, context);
      } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(result);
        return;
      } catch (const std::exception& failure) {
        sqlite3_result_error(result, failure.what(), -1);
        return;
      }
    }
  }
  sqlite3_result_int(result, 0);
}

// Sets the sink's callback for exactly one step of one statement.
class SinkScope {
 public:
  SinkScope(PassageSink& sink, const PassageSink::Each& each) : sink_(sink) { sink_.each = each; }
  ~SinkScope() { sink_.each = nullptr; }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  PassageSink& sink_;
};

}  // namespace

bool offerPassages(Store& store) {
  if (store.offersPassages) return true;
  fts5_api* api = sql::fts5Api(store.db);
  if (api == nullptr || api->xCreateFunction == nullptr) return false;
  auto* hold = new SinkHold(store.sink);
  int rc = api->xCreateFunction(api, "passage_each", hold, passageEach, releaseSink);
  if (rc != SQLITE_OK) delete hold;  // the engine keeps nothing it refused
  store.offersPassages = rc == SQLITE_OK;
  return store.offersPassages;
}

std::optional<std::string> passages(std::int64_t part, const std::string& expression, std::optional<LineRange> among,
                                    Store& store, const PassageSink::Each& each) {
  const std::string name = "passage_fts_" + std::to_string(part);
  if (!offerPassages(store)) return sql::errorMessage(store.db);
  std::string text = "SELECT count(*) FROM " + name + " WHERE " + name + " MATCH ?1" +
                     (among ? " AND rowid BETWEEN ?2 AND ?3" : "") + " AND passage_each(" + name + ") <> 0";
  std::optional<sql::Use> statement;
  try {
    statement.emplace(store.prepared(text));
  } catch (const Failure&) {
    // The engine's own words are what the user needs, without the SQL.
    return sql::errorMessage(store.db);
  }
  statement->bindText(1, expression);
  if (among) statement->bind(2, among->lower).bind(3, among->upper);
  int rc;
  {
    SinkScope scope(*store.sink, each);
    rc = statement->step();
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sql::errorMessage(store.db);
  return std::nullopt;
}

}  // namespace passages
