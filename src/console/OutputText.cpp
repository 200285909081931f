#include "console/OutputText.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/ByteScan.h"

namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

void askForHugePages(char* data, std::size_t size) {
  // Only advice: without huge pages the memory works all the same.
  madvise(data, size, MADV_HUGEPAGE);
}

// One mapping of a finished text, kept for the next: a process that answers
// statement after statement (kestrin-mcp) would otherwise touch fresh pages
// for every answer, which cost more than writing the text. Only a modest one
// is kept, so an idle server doesn't hold on to a huge answer's memory.
constexpr std::size_t kMostKeptCapacity = std::size_t{16} << 20;

struct Mapping {
  char* data = nullptr;
  std::size_t capacity = 0;
};

std::mutex spareMutex;
Mapping spare;

Mapping takeSpare() {
  std::lock_guard lock(spareMutex);
  return std::exchange(spare, Mapping{});
}

void release(char* data, std::size_t capacity) {
  if (data == nullptr) return;
  if (capacity <= kMostKeptCapacity) {
    std::lock_guard lock(spareMutex);
    if (spare.data == nullptr) {
      spare = {data, capacity};
      return;
    }
  }
  munmap(data, capacity);
}

}  // namespace

OutputText::~OutputText() { release(data_, capacity_); }

OutputText::OutputText(OutputText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

OutputText& OutputText::operator=(OutputText&& other) noexcept {
  if (this != &other) {
    release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

char* OutputText::room(std::size_t more) {
  if (capacity_ - size_ >= more) return data_ + size_;
  if (data_ == nullptr) {
    Mapping kept = takeSpare();
    data_ = kept.data;
    capacity_ = kept.capacity;
    if (capacity_ >= more) return data_;
  }
  std::size_t wanted = capacity_ == 0 ? kFirstCapacity : capacity_;
  while (wanted - size_ < more) {
    if (wanted > (std::size_t{1} << 62)) throw std::bad_alloc();
    wanted *= 2;
  }
  void* grown = data_ == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = wanted;
  askForHugePages(data_, capacity_);
  return data_ + size_;
}

void OutputText::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputText::append(char byte) {
  *room(1) = byte;
  ++size_;
}

void OutputText::appendCell(std::string_view cell) {
  // At most three bytes out for each byte in (a line feed becomes three).
  char* out = room(3 * cell.size());
  char* start = out;
  const char* in = cell.data();
  const char* end = in + cell.size();
  while (in < end) {
    // Cells rarely hold a tab or a line feed: eight bytes at a time until one.
    while (end - in >= 8) {
      std::uint64_t word = bytescan::load(in);
      std::size_t first = bytescan::firstFlagged(bytescan::equal(word, '\t') | bytescan::equal(word, '\n'));
      std::memcpy(out, in, 8);  // the bytes from the first flagged one on are written again below
      out += first;
      in += first;
      if (first < 8) break;
    }
    if (in == end) break;
    char c = *in++;
    if (c == '\t') {
      *out++ = ' ';
    } else if (c == '\n') {
      *out++ = '\xE2';
      *out++ = '\x8F';
      *out++ = '\x8E';
    } else {
      *out++ = c;
    }
  }
  size_ += static_cast<std::size_t>(out - start);
}
