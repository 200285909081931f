#include <algorithm>

#include "base/lzfse/BlockEncoders.h"
#include "base/lzfse/LittleEndian.h"
#include "base/lzfse/MatchFinder.h"
#include "base/lzfse/StreamFormat.h"

namespace lzfse {

namespace {

using namespace format;

// Inputs are small: searching deep costs little.
constexpr unsigned kSearchDepth = 64;

class LzvnWriter {
 public:
  LzvnWriter(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) : in_(in), out_(out) {}

  void sequence(const Sequence& s);
  void end() { out_.insert(out_.end(), {0x06, 0, 0, 0, 0, 0, 0, 0}); }

 private:
  std::uint32_t literalRuns(std::size_t n);
  void literalBytes(std::size_t n) {
    out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>(at_),
                in_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
  }
  std::uint32_t firstMatchPart(std::uint32_t literals, std::uint32_t length, std::uint32_t distance);
  void matchOnly(std::uint32_t length);
  void u16(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v)), out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }

  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>& out_;
  std::size_t at_ = 0;                  // next input byte to code
  std::uint32_t previousDistance_ = 0;  // none yet in this block
};

// Literal opcodes for a run of n bytes, except for a last 0..3 bytes that
// are better carried by the following match opcode; returns their count.
std::uint32_t LzvnWriter::literalRuns(std::size_t n) {
  while (n > 15) {
    const std::size_t run = std::min<std::size_t>(n, 271);
    out_.push_back(0xE0);
    out_.push_back(static_cast<std::uint8_t>(run - 16));
    literalBytes(run);
    n -= run;
  }
  if (n <= 3) return static_cast<std::uint32_t>(n);
  out_.push_back(static_cast<std::uint8_t>(0xE0 | n));
  literalBytes(n);
  return 0;
}

// Emits the opcode that carries the leftover literals and the distance, with
// as much of the match as it can hold; returns how much that was.
std::uint32_t LzvnWriter::firstMatchPart(std::uint32_t L, std::uint32_t M, std::uint32_t D) {
  // With L literals the LL MMM xxx opcodes hold matches of 3 to 10 - 2L bytes.
  const std::uint32_t shortMax = std::min(M, 10 - 2 * L);
  std::uint32_t part = shortMax;
  if (D == previousDistance_ && L == 0) {
    part = std::min(M, 15u);
    out_.push_back(static_cast<std::uint8_t>(0xF0 | part));
  } else if (D == previousDistance_) {
    out_.push_back(static_cast<std::uint8_t>(L << 6 | (part - 3) << 3 | 6));
  } else if (D <= 1535) {
    out_.push_back(static_cast<std::uint8_t>(L << 6 | (part - 3) << 3 | D >> 8));
    out_.push_back(static_cast<std::uint8_t>(D));
  } else if (D <= 16383) {
    part = std::min(M, 34u);
    out_.push_back(static_cast<std::uint8_t>(0xA0 | L << 3 | (part - 3) >> 2));
    u16(D << 2 | ((part - 3) & 3));
  } else {
    out_.push_back(static_cast<std::uint8_t>(L << 6 | (part - 3) << 3 | 7));
    u16(D);
  }
  literalBytes(L);
  previousDistance_ = D;
  return part;
}

// The rest of a match, at the distance just used.
void LzvnWriter::matchOnly(std::uint32_t length) {
  while (length > 0) {
    if (length >= 16) {
      const std::uint32_t part = std::min(length, 271u);
      out_.push_back(0xF0);
      out_.push_back(static_cast<std::uint8_t>(part - 16));
      length -= part;
    } else {
      out_.push_back(static_cast<std::uint8_t>(0xF0 | length));
      length = 0;
    }
  }
}

void LzvnWriter::sequence(const Sequence& s) {
  const std::uint32_t carried = literalRuns(s.literals);
  if (s.matchLength == 0) {
    // The input's last bytes: no match to carry them.
    if (carried > 0) {
      out_.push_back(static_cast<std::uint8_t>(0xE0 | carried));
      literalBytes(carried);
    }
    return;
  }
  const std::uint32_t part = firstMatchPart(carried, s.matchLength, s.distance);
  matchOnly(s.matchLength - part);
  at_ += s.matchLength;
}

}  // namespace

bool appendLzvnBlock(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + kLzvnHeaderSize);
  LzvnWriter writer(in, out);
  MatchFinder finder(in, {kMaxLzvnDistance, kSearchDepth, MatchCoding::kLzvn});
  Sequence s;
  while (finder.next(s)) writer.sequence(s);
  writer.end();
  const std::size_t payload = out.size() - start - kLzvnHeaderSize;
  if (kLzvnHeaderSize + payload >= kUncompressedHeaderSize + in.size()) {
    out.resize(start);
    return false;
  }
  storeLe32(out.data() + start, kLzvnMagic);
  storeLe32(out.data() + start + 4, static_cast<std::uint32_t>(in.size()));
  storeLe32(out.data() + start + 8, static_cast<std::uint32_t>(payload));
  return true;
}

}  // namespace lzfse
