// TextMap: texts to numbers, for numbering the texts of open recordings.
//
// Decoding a recording looks a text up for most of the boxes it reads, tens
// of thousands of lookups an hour of frames, nearly all of them for texts
// already entered. Open addressing over one array of slots, with every key's
// bytes one after another in a single buffer, makes such a lookup one or two
// slots and one comparison of bytes, where a node-based map follows a pointer
// to a separately allocated node and then to its string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace open_recordings {

class TextMap {
 public:
  // A text's hash, as find() and insert() take it: a caller that looks a
  // text up in several maps hashes it once.
  static std::uint64_t tagOf(std::string_view text) { return std::hash<std::string_view>{}(text) | 1u; }

  // The number entered for `text`, or null.
  const std::int64_t* find(std::string_view text) const { return find(text, tagOf(text)); }
  const std::int64_t* find(std::string_view text, std::uint64_t tag) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(tag); slots_[i].tag != 0; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.tag == tag && slot.length == text.size() &&
          std::memcmp(keys_.data() + slot.begin, text.data(), text.size()) == 0) {
        return &slot.value;
      }
    }
    return nullptr;
  }

  // Enters a text that find() doesn't know.
  void insert(std::string_view text, std::int64_t number) { insert(text, tagOf(text), number); }
  void insert(std::string_view text, std::uint64_t tag, std::int64_t number) {
    // At most half full, so that probes stay short.
    if ((count_ + 1) * 2 > slots_.size()) grow(std::max<std::size_t>(256, slots_.size() * 2));
    place(Slot{tag, keys_.size(), text.size(), number});
    keys_.append(text);
    ++count_;
  }

  std::size_t size() const { return count_; }

  // Room for `texts` texts of `bytes` bytes in all without growing.
  void reserve(std::size_t texts, std::size_t bytes) {
    std::size_t slots = 256;
    while (slots < texts * 2) slots *= 2;
    if (slots > slots_.size()) grow(slots);
    keys_.reserve(bytes);
  }

 private:
  struct Slot {
    std::uint64_t tag = 0;  // the key's hash with its lowest bit set; 0 marks a free slot
    std::size_t begin = 0;  // the key's bytes in keys_
    std::size_t length = 0;
    std::int64_t value = 0;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  // The first slot to try: from the hash's bits above the one the tag sets.
  std::size_t home(std::uint64_t tag) const { return static_cast<std::size_t>(tag >> 1) & mask(); }

  void place(const Slot& entry) {
    std::size_t i = home(entry.tag);
    while (slots_[i].tag != 0) i = (i + 1) & mask();
    slots_[i] = entry;
  }

  void grow(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    for (const Slot& slot : old) {
      if (slot.tag != 0) place(slot);
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::string keys_;
  std::size_t count_ = 0;
};

}  // namespace open_recordings
