// OutputText: the whole text KestrinQuery prints on standard output, built in
// memory while the statement steps and written once it has finished.
//
// An answer of millions of rows makes a text of hundreds of megabytes, so the
// buffer is mapped memory that grows in place (no copy on growth) and asks
// for huge pages: touching fresh memory a small page at a time is a large
// part of what printing a big answer costs.
#pragma once

#include <cstddef>
#include <string_view>

class OutputText {
 public:
  OutputText() = default;
  ~OutputText();
  OutputText(OutputText&& other) noexcept;
  OutputText& operator=(OutputText&& other) noexcept;
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;

  // Bytes as they are (column names, separators).
  void append(std::string_view bytes);
  void append(char byte);
  // A cell's text on one line: every tab becomes a space, then every line
  // feed becomes "⏎" (U+23CE).
  void appendCell(std::string_view cell);

  std::string_view view() const { return {data_, size_}; }

 private:
  // Room for `more` bytes after the current end; throws std::bad_alloc.
  char* room(std::size_t more);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
