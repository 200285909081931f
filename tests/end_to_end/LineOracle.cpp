/*
 * Lines go in as rows, and an expression is then bound to one MATCH query whose steps yield the
 * matching row ids or an error.
 */
#include "LineOracle.h"

#include <gtest/gtest.h>

namespace end_to_end {

LineOracle::LineOracle() : db_(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
  statements_.attach(db_.get());
  auto error =
      sql::exec(db_.get(), "CREATE VIRTUAL TABLE lines USING fts5(text, tokenize='unicode61 remove_diacritics 2')");
  EXPECT_FALSE(error) << *error;
}

void LineOracle::add(std::int64_t key, const std::string& text) {
  auto insert = statements_.use("INSERT INTO lines(rowid, text) VALUES (?1, ?2)");
  // A fatal assertion returns from add alone, so the calling test goes on without this line.
  ASSERT_TRUE(insert);
  insert->bind(1, key).bindText(2, text);
  EXPECT_EQ(insert->step(), SQLITE_DONE) << sql::errorMessage(db_.get());
}

LineOracle::Matches LineOracle::match(const std::string& expression) {
  Matches matches;
  auto select = statements_.use("SELECT rowid FROM lines WHERE lines MATCH ?1 ORDER BY rowid");
  if (!select) {
    matches.error = sql::errorMessage(db_.get());
    return matches;
  }
  select->bindText(1, expression);
  int rc;
  while ((rc = select->step()) == SQLITE_ROW) matches.keys.push_back(select->int64(0));
  // The expression is a bound value, so a malformed one fails here, while stepping, and not when
  // the statement is prepared.
  if (rc != SQLITE_DONE) matches.error = sql::errorMessage(db_.get());
  return matches;
}

}  // namespace end_to_end
