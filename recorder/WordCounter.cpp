/*
 * Counts a text's token positions by running SQLite's own FTS5 tokenizer over it. The constructor
 * splits schema::tokenizer into a name and its arguments, finds that tokenizer on the connection
 * and creates one instance. count() feeds a text to this instance, which calls countToken() back
 * for each token, and the destructor deletes it.
 */
#include "WordCounter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Failure.h"
#include "Schema.h"
#include "base/Sqlite.h"

namespace recorder {

namespace {

int countToken(void* context, int flags, const char*, int, int, int) {
  // A colocated token (a synonym) shares the position of the one before it.
  if ((flags & FTS5_TOKEN_COLOCATED) == 0) ++*static_cast<std::int64_t*>(context);
  return SQLITE_OK;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further space, find() gives npos and min() cuts it to the text's end. Two spaces
    // in a row give end == at, so no empty word is kept.
    std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

WordCounter::WordCounter(sqlite3* db) {
  fts5_api* api = sql::fts5Api(db);
  if (api == nullptr) throw Failure("no FTS5 on this connection");
  // The tokenizer's name and arguments, exactly as the tables declare them.
  std::vector<std::string> words = splitWords(schema::tokenizer);
  std::vector<const char*> arguments;
  // words[0] is the tokenizer's name, so arguments start at 1. The pointers borrow from `words`,
  // which must stay unchanged until xCreate returns.
  for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(words[i].c_str());
  void* userData = nullptr;
  if (api->xFindTokenizer(api, words[0].c_str(), &userData, &tokenizer_) != SQLITE_OK ||
      tokenizer_.xCreate(userData, arguments.data(), static_cast<int>(arguments.size()), &instance_) != SQLITE_OK) {
    throw Failure("no tokenizer " + std::string(schema::tokenizer));
  }
}

WordCounter::~WordCounter() {
  if (instance_) tokenizer_.xDelete(instance_);
}

std::int64_t WordCounter::count(std::string_view text) const {
  std::int64_t words = 0;
  tokenizer_.xTokenize(instance_, &words, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                       countToken);
  return words;
}

}  // namespace recorder
