#include "base/lzfse/MatchFinder.h"

#include <algorithm>
#include <bit>

#include "base/lzfse/LittleEndian.h"

namespace lzfse {

namespace {

constexpr unsigned kMaxHashBits = 17;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
// A match this long ends the search: a longer one would hardly pay for the time.
constexpr std::uint32_t kGoodEnough = 512;

// Hashes the first `minMatch` (3 or 4) bytes at p; 4 must be readable.
std::uint32_t hashAt(const std::uint8_t* p, std::uint32_t minMatch, unsigned bits) {
  const std::uint32_t prefix = loadLe32(p) << (8 * (4 - minMatch));
  return (prefix * 2654435761u) >> (32 - bits);
}

// Short matches pay in LZVN, where a near one costs two bytes; in LZFSE a
// three-byte match rarely beats three entropy-coded literals.
std::uint32_t minMatchFor(MatchCoding coding) { return coding == MatchCoding::kLzvn ? 3 : 4; }

// Tables in proportion to the input: small inputs are common and should not
// pay for clearing a megabyte.
unsigned hashBitsFor(std::size_t size) {
  return std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(size)), 8, kMaxHashBits);
}

}  // namespace

MatchFinder::MatchFinder(std::span<const std::uint8_t> in, MatchFinderParams params)
    : in_(in),
      params_(params),
      minMatch_(minMatchFor(params.coding)),
      hashable_(in.size() >= 4 ? in.size() - 3 : 0),
      hashBits_(hashBitsFor(in.size())),
      chainMask_(std::min(kWindow, std::bit_ceil(static_cast<std::uint32_t>(std::max<std::size_t>(in.size(), 1)))) - 1),
      head_(std::size_t{1} << hashBits_, kNone),
      chain_(new std::uint32_t[std::size_t{chainMask_} + 1]) {}

void MatchFinder::insertUpTo(std::size_t end) {
  if (end > hashable_) end = hashable_;
  for (; inserted_ < end; ++inserted_) {
    std::uint32_t& head = head_[hashAt(in_.data() + inserted_, minMatch_, hashBits_)];
    chain_[inserted_ & chainMask_] = head;
    head = static_cast<std::uint32_t>(inserted_);
  }
}

std::uint32_t MatchFinder::matchLength(std::size_t candidate, std::size_t pos) const {
  const std::uint8_t* a = in_.data() + candidate;
  const std::uint8_t* b = in_.data() + pos;
  const std::size_t limit = in_.size() - pos;
  std::size_t n = 0;
  while (limit - n >= 8) {
    const std::uint64_t diff = loadLe64(a + n) ^ loadLe64(b + n);
    if (diff != 0) return static_cast<std::uint32_t>(n + std::countr_zero(diff) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<std::uint32_t>(n);
}

// A rough balance in bits of what a match saves over coding its bytes as
// literals. LZFSE: a literal costs about 8 bits, a distance its extra bits
// and a symbol, a repeated distance almost nothing. LZVN: a literal costs its
// byte, a match its opcode: 1 byte at the previous distance, 2 up to 1535,
// 3 beyond, and another byte when it is too long for one opcode.
int MatchFinder::score(const Match& m) const {
  if (m.length < minMatch_) return 0;
  const bool repeat = m.distance == previousDistance_;
  int cost;
  if (params_.coding == MatchCoding::kLzfse) {
    cost = repeat ? 2 : 6 + std::bit_width(m.distance);
  } else {
    cost = 8 * (repeat ? 1 : m.distance <= 1535 ? 2 : 3) + (m.length > 10 ? 8 : 0);
  }
  return 8 * static_cast<int>(m.length) - cost;
}

MatchFinder::Match MatchFinder::bestMatchAt(std::size_t pos) {
  insertUpTo(pos);
  Match best;
  if (pos >= hashable_) return best;
  if (previousDistance_ != 0 && previousDistance_ <= pos) {
    best = {matchLength(pos - previousDistance_, pos), previousDistance_};
  }
  std::uint32_t candidate = head_[hashAt(in_.data() + pos, minMatch_, hashBits_)];
  for (unsigned depth = 0; depth < params_.searchDepth && candidate != kNone; ++depth) {
    const std::size_t distance = pos - candidate;
    if (distance > params_.maxDistance) break;
    // Only a candidate that beats the best so far can be worth the full compare.
    const std::size_t probe = best.length < in_.size() - pos ? best.length : 0;
    if (in_[candidate + probe] == in_[pos + probe]) {
      const Match m{matchLength(candidate, pos), static_cast<std::uint32_t>(distance)};
      if (score(m) > score(best)) best = m;
      if (best.length >= kGoodEnough) break;
    }
    const std::uint32_t older = chain_[candidate & chainMask_];
    if (older >= candidate) break;  // the ring slot was reused
    candidate = older;
  }
  insertUpTo(pos + 1);
  return best;
}

bool MatchFinder::next(Sequence& sequence) {
  if (anchor_ >= in_.size()) return false;
  while (pos_ < hashable_) {
    Match m = bestMatchAt(pos_);
    if (m.length < minMatch_) {
      ++pos_;
      continue;
    }
    // One byte later may start a match better by more than that byte costs.
    while (m.length < kGoodEnough && pos_ + 1 < hashable_) {
      const Match later = bestMatchAt(pos_ + 1);
      if (score(later) <= score(m) + 8) break;
      m = later;
      ++pos_;
    }
    sequence = {static_cast<std::uint32_t>(pos_ - anchor_), m.length, m.distance};
    pos_ += m.length;
    anchor_ = pos_;
    previousDistance_ = m.distance;
    insertUpTo(pos_);
    return true;
  }
  sequence = {static_cast<std::uint32_t>(in_.size() - anchor_), 0, 0};
  anchor_ = pos_ = in_.size();
  return true;
}

}  // namespace lzfse
