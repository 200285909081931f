// Whether some text of an open recording's frames passes a test, found
// without decoding boxes or numbering texts: over all its rows at once or
// row by row as they are read. Pure, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "open/FrameRows.h"

namespace open_recordings {

// Whether `test` holds for some text of the rows: one of the texts that
// decodeFrames() would number, trimmed as they are (blank texts are never
// tested); the answer one would find in the decoded frames' Texts, got
// at the first text that passes. Texts keeps one spelling of canonically
// equivalent texts, and this tests every spelling met, so `test` must answer
// them alike (the word filter folds them).
using TextTest = std::function<bool(std::string_view)>;
bool someTextPasses(const FrameRows& rows, const TextTest& test);

// someTextPasses() row by row, for rows read one at a time.
class TextCheck {
 public:
  explicit TextCheck(const TextTest& test);
  ~TextCheck();
  TextCheck(const TextCheck&) = delete;
  TextCheck& operator=(const TextCheck&) = delete;

  // Tests the texts of the next row; true once a text has passed.
  bool add(const FrameRowView& row);
  // Tests what waited for a later row; whether a text has passed.
  bool finish();

 private:
  class Scan;
  std::unique_ptr<Scan> scan_;
};

}  // namespace open_recordings
