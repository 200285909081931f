// The search within one part of the sealed index: every line is indexed once,
// either alone in line_fts_<part> or inside a passage of passage_fts_<part>,
// so the part's answer is the merge of two disjoint searches.
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "base/Failure.h"
#include "pack/Store.h"
#include "passages/PassageFunction.h"
#include "passages/PassageQuery.h"
#include "search/Search.h"

namespace search {

namespace {

using Lines = Search::Lines;

Lines merged(const Lines& alone, const Lines& passage) {
  Lines all;
  all.reserve(alone.size() + passage.size());
  std::merge(alone.begin(), alone.end(), passage.begin(), passage.end(), std::back_inserter(all));
  return all;
}

}  // namespace

Lines Search::linesAlone(std::int64_t part, const std::string& expression, Range among, pack::Store& store) {
  // Table names are built only from the part number, written in decimal; the
  // expression is always bound.
  std::string table = "line_fts_" + std::to_string(part);
  std::string text = "SELECT rowid FROM " + table + " WHERE " + table +
                     (among ? " MATCH ?1 AND rowid BETWEEN ?2 AND ?3" : " MATCH ?1");
  std::optional<sql::Use> statement;
  try {
    statement.emplace(store.prepared(text));
  } catch (const Failure&) {
    // The engine's own text, without the cache's " in <sql>" suffix.
    throw Failure{sql::errorMessage(store.db)};
  }
  statement->bindText(1, expression);
  if (among) statement->bind(2, among->lower).bind(3, among->upper);
  Lines found;
  int rc;
  while ((rc = statement->step()) == SQLITE_ROW) found.push_back(statement->int64(0));
  if (rc != SQLITE_DONE) throw Failure{sql::errorMessage(store.db)};
  return found;
}

Lines Search::passageLines(std::int64_t part, const std::string& expression, Range among, pack::Store& store) {
  passages::PassageQuery query(store, expression);
  auto failure =
      passages::passages(part, query.selecting(), among, store,
                         [&](const Fts5ExtensionApi* api, Fts5Context* context) { query.row(api, context); });
  // No read may stay open on the connection, whatever the outcome.
  query.clearPosition();
  if (failure) throw Failure{*failure};
  auto lines = query.finish();
  if (!lines) throw Failure{lines.error()};
  return std::move(lines.value());
}

Lines Search::lines(std::int64_t part, const std::string& expression, Range among, pack::Store& store) {
  Lines alone = linesAlone(part, expression, among, store);
  Lines passage = passageLines(part, expression, among, store);
  if (passage.empty()) return alone;
  if (alone.empty()) return passage;
  return merged(alone, passage);
}

}  // namespace search
