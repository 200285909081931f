/*
 * Names a part's two full-text tables and builds the statements that create them, using one
 * tokenizer for both.
 */
#include "Schema.h"

namespace recorder::schema {

std::string lineTable(std::int64_t part) { return "line_fts_" + std::to_string(part); }

std::string passageTable(std::int64_t part) { return "passage_fts_" + std::to_string(part); }

std::string createFullText(std::int64_t part) {
  std::string text;
  for (const std::string& table : {lineTable(part), passageTable(part)}) {
    // An empty content option makes the table contentless: FTS5 keeps the index but not the text.
    text += "CREATE VIRTUAL TABLE IF NOT EXISTS " + table + " USING fts5(text, content='', tokenize='" +
            std::string(tokenizer) + "');\n";
  }
  return text;
}

}  // namespace recorder::schema
