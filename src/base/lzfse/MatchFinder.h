// Splits an input into sequences (a run of literal bytes, then a match that
// copies earlier bytes) for the encoders. A hash chain over 4-byte prefixes
// finds candidates; a cheap cost model prefers the previous distance, which
// both LZVN and LZFSE code in almost no space, and one step of lazy
// evaluation lets a better match one byte later win.
//
// Works incrementally so the encoder never holds the whole parse. Holds
// up to 1.5 MB of tables, less for small inputs; one per encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lzfse {

struct Sequence {
  std::uint32_t literals = 0;     // bytes copied from the input first
  std::uint32_t matchLength = 0;  // 0 only for the trailing literals of the input
  std::uint32_t distance = 0;
};

// What a match costs depends on how the block codes it.
enum class MatchCoding {
  kLzvn,   // whole opcode bytes, cheaper for short distances
  kLzfse,  // entropy-coded symbols plus extra bits that grow with the distance
};

struct MatchFinderParams {
  std::uint32_t maxDistance;  // at most kWindow - 1
  unsigned searchDepth;       // chain links followed per position
  MatchCoding coding;
};

class MatchFinder {
 public:
  static constexpr std::uint32_t kWindow = 1u << 18;

  // `in` must stay alive and be shorter than 2^31 bytes.
  MatchFinder(std::span<const std::uint8_t> in, MatchFinderParams params);

  // The next sequence in input order; false once the input is covered.
  bool next(Sequence& sequence);

 private:
  struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
  };

  Match bestMatchAt(std::size_t pos);
  std::uint32_t matchLength(std::size_t candidate, std::size_t pos) const;
  void insertUpTo(std::size_t end);
  int score(const Match& m) const;

  std::span<const std::uint8_t> in_;
  MatchFinderParams params_;
  std::uint32_t minMatch_;
  std::size_t hashable_;  // positions below this have 4 bytes to hash
  std::size_t pos_ = 0;
  std::size_t anchor_ = 0;    // first byte not yet covered by a sequence
  std::size_t inserted_ = 0;  // positions below this are in the chains
  std::uint32_t previousDistance_ = 0;
  unsigned hashBits_;
  std::uint32_t chainMask_;          // the chain is a ring over the last positions
  std::vector<std::uint32_t> head_;  // newest position per hash
  // The next older position with the same hash, per position modulo the
  // ring. Left uninitialised: a slot is written when its position is
  // inserted, and only inserted positions are ever followed.
  std::unique_ptr<std::uint32_t[]> chain_;
};

}  // namespace lzfse
