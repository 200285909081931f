// LZVN blocks: a byte-oriented opcode stream. Each opcode's first byte
// selects its class; a class may carry literal bytes, a match, a distance.
//
// Two paths decode the same opcodes. decodeFar runs while the opcode's
// literal ends well before the end of the payload and its output well before
// the end of the block: it copies with whole 16-byte moves whose spill the
// next opcodes overwrite, and checks only what can be wrong in the stream
// (distances). decodeNear takes one opcode at a time with every check, and
// copies exactly what would not leave room for a wide copy: the last bytes
// of a block, long runs that would reach an end, the end opcode and anything
// malformed.
//
// Text compresses to short opcodes (about 5 output bytes each on our
// chunks) of mixed classes, so decodeFar's speed is set by how soon it knows
// where the next opcode starts, and by mispredicted branches. Both come from
// one table entry per first byte: the step to the next opcode is a single
// load away from the first byte (itself shifted out of the word loaded for
// the opcode before), and every common class decodes with the same few
// operations, no branch on the class. Measured on stored text, that loop is
// within 10-15% of one with no checks at all.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/lzfse/BlockDecoders.h"
#include "base/lzfse/LittleEndian.h"

namespace lzfse {

namespace {

enum class LzvnOp : std::uint8_t {
  kSmallDistance,     // LL MMM DDD + 1 byte
  kMediumDistance,    // 101 LL MMM + u16
  kLargeDistance,     // LL MMM 111 + u16
  kPreviousDistance,  // LL MMM 110, LL != 0
  kSmallMatch,        // 1111 MMMM
  kLargeMatch,        // 1111 0000 + 1 byte
  kSmallLiteral,      // 1110 LLLL
  // The classes below leave decodeFar's common path.
  kLargeLiteral,  // 1110 0000 + 1 byte
  kNop,           // 0x0E, 0x16
  kEnd,           // 0x06 + 7 ignored bytes
  kUndefined,     // the codes no class claims
};

constexpr LzvnOp classOf(int b) {
  if (b == 0x06) return LzvnOp::kEnd;
  if (b == 0x0E || b == 0x16) return LzvnOp::kNop;
  if (b >= 0xF0) return b == 0xF0 ? LzvnOp::kLargeMatch : LzvnOp::kSmallMatch;
  if (b >= 0xE0) return b == 0xE0 ? LzvnOp::kLargeLiteral : LzvnOp::kSmallLiteral;
  if (b >= 0xD0 || (b >= 0x70 && b <= 0x7F)) return LzvnOp::kUndefined;
  if (b >= 0xA0 && b <= 0xBF) return LzvnOp::kMediumDistance;
  // What remains is the LL MMM xxx layout.
  switch (b & 7) {
    case 7: return LzvnOp::kLargeDistance;
    case 6: return b >= 0x40 ? LzvnOp::kPreviousDistance : LzvnOp::kUndefined;
    default: return LzvnOp::kSmallDistance;
  }
}

// The first byte and the fixed bytes: where the literal is.
constexpr std::size_t sizeOf(LzvnOp op) {
  switch (op) {
    case LzvnOp::kSmallDistance:
    case LzvnOp::kLargeMatch:
    case LzvnOp::kLargeLiteral: return 2;
    case LzvnOp::kMediumDistance:
    case LzvnOp::kLargeDistance: return 3;
    case LzvnOp::kEnd: return 8;
    default: return 1;
  }
}

// What the first byte says about an opcode, in 8 bytes so that the table is
// indexed by the byte in one addressing step.
//
//   advance        opcode bytes and literal bytes: where the next opcode is;
//                  0 for the classes decodeFar leaves to decodeNear
//   windowShift    8 * advance while that is less than 64: where the next
//                  opcode's first byte is in a word loaded from this one's
//   literals       the literal's length (a large literal adds the byte after
//                  the first)
//   match, matchExtra  M = match + (the byte after the first & matchExtra)
//   distanceShift, distanceMask  the distance is the bits of distanceMask at
//                  distanceShift of opcodeBits(); a mask of 0 keeps the
//                  previous distance.
struct OpcodeInfo {
  std::uint8_t advance;
  std::uint8_t windowShift;
  std::uint8_t literals;
  std::uint8_t match;
  std::uint8_t matchExtra;
  std::uint8_t distanceShift;
  std::uint16_t distanceMask;
};
static_assert(sizeof(OpcodeInfo) == 8);

constexpr OpcodeInfo infoOf(int b) {
  const LzvnOp op = classOf(b);
  const int ll = b >> 6;
  const int mmm = (b >> 3 & 7) + 3;
  auto info = [op](int literals, int match, int matchExtra, int shift, int mask) {
    const int advance = op < LzvnOp::kLargeLiteral ? static_cast<int>(sizeOf(op)) + literals : 0;
    return OpcodeInfo{static_cast<std::uint8_t>(advance),    static_cast<std::uint8_t>(advance < 8 ? 8 * advance : 64),
                      static_cast<std::uint8_t>(literals),   static_cast<std::uint8_t>(match),
                      static_cast<std::uint8_t>(matchExtra), static_cast<std::uint8_t>(shift),
                      static_cast<std::uint16_t>(mask)};
  };
  switch (op) {
    case LzvnOp::kSmallDistance: return info(ll, mmm, 0, 48, 0x7FF);
    case LzvnOp::kMediumDistance: return info(b >> 3 & 3, ((b & 7) << 2) + 3, 3, 10, 0x3FFF);
    case LzvnOp::kLargeDistance: return info(ll, mmm, 0, 8, 0xFFFF);
    case LzvnOp::kPreviousDistance: return info(ll, mmm, 0, 0, 0);
    case LzvnOp::kSmallMatch: return info(0, b & 15, 0, 0, 0);
    case LzvnOp::kLargeMatch: return info(0, 16, 0xFF, 0, 0);
    case LzvnOp::kSmallLiteral: return info(b & 15, 0, 0, 0, 0);
    case LzvnOp::kLargeLiteral: return info(16, 0, 0, 0, 0);
    default: return info(0, 0, 0, 0, 0);  // the end opcode, no-ops, undefined codes
  }
}

constexpr std::array<OpcodeInfo, 256> kOpcodes = [] {
  std::array<OpcodeInfo, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = infoOf(b);
  return table;
}();

constexpr std::array<LzvnOp, 256> kClasses = [] {
  std::array<LzvnOp, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = classOf(b);
  return table;
}();

// An opcode's bits for the distance: `word` (the first byte in bits 0..7,
// the fixed bytes above it, anything above those ignored) and, beside it,
// its bytes reversed. The small distance class stores its distance's high
// bits in the first byte, which reversed sit right above the byte after it.
inline std::uint64_t opcodeBits(std::uint32_t word) { return word | std::uint64_t{__builtin_bswap32(word)} << 32; }

inline std::size_t matchOf(OpcodeInfo info, std::uint32_t word) { return info.match + (word >> 8 & info.matchExtra); }

// The distance after the opcode: the one it sets, or `previous` kept. With
// masks rather than a choice, which compilers make a branch that the mix of
// classes mispredicts.
inline std::size_t distanceOf(OpcodeInfo info, std::uint32_t word, std::size_t previous) {
  const std::size_t keeps = info.distanceMask == 0 ? ~std::size_t{0} : 0;
  return (opcodeBits(word) >> info.distanceShift & info.distanceMask) | (previous & keeps);
}

// The fixed bytes of an opcode whose size is known to fit the payload.
std::uint32_t exactWord(const std::uint8_t* ip, std::size_t size) {
  std::uint32_t word = ip[0];
  if (size > 1) word |= std::uint32_t{ip[1]} << 8;
  if (size > 2) word |= std::uint32_t{ip[2]} << 16;
  return word;
}

// The most a common opcode moves the input on (a small literal: 1 + 15),
// and the most output it makes (a large match: 16 + 255).
constexpr std::size_t kLongestStep = 16;
constexpr std::size_t kLargestOutput = 271;

// decodeFar takes no opcode with 16 bytes of payload or kCopySlack bytes of
// output left, or less: its 16-byte moves would pass an end.
inline bool farFromTheEnds(std::size_t payloadLeft, std::size_t room) { return payloadLeft > 16 && room > kCopySlack; }

// Where a pointer points, as a number: limits kept this way may lie before
// the buffer they bound (pointers to there must not be formed).
inline std::uintptr_t asAddress(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

class LzvnBlock {
 public:
  LzvnBlock(const std::uint8_t* payload, const std::uint8_t* payloadEnd, DecodeOutput& out, std::uint32_t rawBytes)
      : ip_(payload), payloadEnd_(payloadEnd), out_(out), dst_(out.pos), blockEnd_(out.pos + rawBytes) {}

  bool run();

 private:
  enum class Step : std::uint8_t { kNext, kEnd, kInvalid };

  std::size_t payloadLeft() const { return static_cast<std::size_t>(payloadEnd_ - ip_); }
  std::size_t room() const { return static_cast<std::size_t>(blockEnd_ - dst_); }
  bool decodeFar();
  Step decodeNear();
  bool finish();

  const std::uint8_t* ip_;
  const std::uint8_t* const payloadEnd_;
  DecodeOutput& out_;
  std::uint8_t* dst_;
  std::uint8_t* const blockEnd_;
  std::size_t previous_ = 0;  // distances do not carry over from earlier blocks
};

bool LzvnBlock::run() {
  for (;;) {
    if (!decodeFar()) return false;
    const Step step = decodeNear();
    if (step != Step::kNext) return step == Step::kEnd;
  }
}

// 1 <= distance <= output so far; a distance of 0 wraps round to fail.
inline bool reachable(std::size_t distance, const std::uint8_t* dst, const std::uint8_t* outBegin) {
  return distance - 1 < static_cast<std::size_t>(dst - outBegin);
}

// Decodes opcodes for as long as each one's literal, with the 16-byte move
// that copies it, ends inside the payload, and its output plus kCopySlack
// fits the block. Stops, without consuming it, at the first opcode that does
// not, or whose class is left to decodeNear; false for a bad distance.
//
// The cursors are locals, written back at the end: the output is written
// through byte pointers, which may alias any member, so members would be
// reloaded from memory after every copy.
bool LzvnBlock::decodeFar() {
  if (!farFromTheEnds(payloadLeft(), room())) return true;
  const std::uint8_t* ip = ip_;
  std::uint8_t* dst = dst_;
  std::size_t previous = previous_;
  // ip <= ipLimit and dst <= dstLimit hold throughout: 16 bytes to read at
  // ip, kCopySlack bytes to spill at dst.
  const std::uint8_t* const ipLimit = payloadEnd_ - 16;
  const std::uint8_t* const dstLimit = blockEnd_ - kCopySlack;
  const std::uint8_t* const outBegin = out_.begin;
  const std::uintptr_t ipSafe = asAddress(ipLimit) - std::min<std::size_t>(kLongestStep, payloadLeft());
  const std::uintptr_t dstSafe = asAddress(dstLimit) - std::min<std::size_t>(kLargestOutput, room());
  bool valid = true;
  std::uint64_t word = loadLe64(ip);
  unsigned first = word & 0xFF;
  for (;;) {
    const OpcodeInfo& info = kOpcodes[first];
    const std::size_t match = matchOf(info, static_cast<std::uint32_t>(word));
    // Before the last kLongestStep bytes of payload and kLargestOutput of
    // room no common opcode can pass an end, and one test each says so.
    // Near the ends, the opcode's own figures decide; the classes left to
    // decodeNear have an advance of 0, which wraps round to fail.
    if (__builtin_expect(asAddress(ip) > ipSafe || asAddress(dst) > dstSafe || info.advance == 0, 0)) {
      if (std::size_t{info.advance} - 1 >= static_cast<std::size_t>(ipLimit - ip) ||
          info.literals + match > static_cast<std::size_t>(dstLimit - dst)) {
        break;
      }
    }
    const std::uint8_t* const next = ip + info.advance;
    copy16(dst, next - info.literals);  // at most 15 literal bytes here
    dst += info.literals;
    const std::size_t distance = distanceOf(info, static_cast<std::uint32_t>(word), previous);
    previous = distance;
    // Literal-only opcodes take the match path too, with no bytes to copy,
    // rather than a branch of their own. Their distance is the previous one,
    // checked when it was set and at least 3 bytes back since (its match),
    // or 0 (none yet): one more stays in the output, as their literal is at
    // least a byte.
    const std::size_t from = distance + (match == 0);
    if (!reachable(from, dst, outBegin)) {
      valid = false;
      break;
    }
    copyMatchWide(dst, from, match);
    dst += match;
    // The next opcode's first byte is nearly always in this opcode's word
    // already: taken from there, the table entry it selects waits for one
    // load fewer than reading it from `next`, and that chain of loads, from
    // one opcode to the next, is what sets the pace here.
    //
    // It must be a branch: a conditional move would wait for both sources,
    // the load among them. The volatile read keeps the compiler from making
    // one (it may not read a volatile byte when the branch is not taken).
    if (__builtin_expect(info.windowShift < 64, 1)) {
      first = static_cast<unsigned>(word >> info.windowShift) & 0xFF;
    } else {
      first = *static_cast<const volatile std::uint8_t*>(next);
    }
    word = loadLe64(next);
    ip = next;
  }
  ip_ = ip;
  dst_ = dst;
  previous_ = previous;
  return valid;
}

// Opcodes one at a time, every bound checked, copied byte-exact where a
// wide copy would pass an end; until the end opcode, a damaged one, or one
// that decodeFar can take again (kNext). Cursors in locals, as there.
LzvnBlock::Step LzvnBlock::decodeNear() {
  const std::uint8_t* ip = ip_;
  std::uint8_t* dst = dst_;
  std::size_t previous = previous_;
  const std::uint8_t* const payloadEnd = payloadEnd_;
  std::uint8_t* const blockEnd = blockEnd_;
  const std::uint8_t* const outBegin = out_.begin;
  Step step = Step::kInvalid;
  for (;;) {
    if (ip == payloadEnd) break;  // no end-of-stream opcode
    const LzvnOp op = kClasses[*ip];
    const OpcodeInfo& info = kOpcodes[*ip];
    if (op == LzvnOp::kNop) {
      ++ip;
      continue;
    }
    if (op == LzvnOp::kEnd) {
      ip_ = ip;
      dst_ = dst;
      return finish() ? Step::kEnd : Step::kInvalid;
    }
    const auto payloadLeft = static_cast<std::size_t>(payloadEnd - ip);
    const std::size_t size = sizeOf(op);
    if (op == LzvnOp::kUndefined || payloadLeft < size) break;
    const std::uint32_t word = exactWord(ip, size);
    const std::size_t literals = info.literals + (op == LzvnOp::kLargeLiteral ? word >> 8 & 0xFF : 0);
    const std::size_t match = matchOf(info, word);
    previous = distanceOf(info, word, previous);
    const auto room = static_cast<std::size_t>(blockEnd - dst);
    if (literals > payloadLeft - size || literals + match > room) break;
    ip += size;
    // Wide copies still, where this opcode's own copy leaves room for them.
    if (literals + 16 <= payloadLeft - size && literals + kCopySlack <= room) {
      copyLiteralsWide(dst, ip, literals);
    } else {
      copyExact(dst, ip, literals);
    }
    ip += literals;
    dst += literals;
    if (match > 0) {
      if (!reachable(previous, dst, outBegin)) break;
      if (literals + match + kCopySlack <= room) {
        copyMatchWide(dst, previous, match);
      } else {
        copyMatchExact(dst, previous, match);
      }
      dst += match;
    }
    // The last opcodes of a block stay here.
    if (farFromTheEnds(static_cast<std::size_t>(payloadEnd - ip), static_cast<std::size_t>(blockEnd - dst))) {
      step = Step::kNext;
      break;
    }
  }
  ip_ = ip;
  dst_ = dst;
  previous_ = previous;
  return step;
}

// The end opcode is 8 bytes and must close both the payload and the block.
bool LzvnBlock::finish() {
  if (payloadLeft() != 8 || dst_ != blockEnd_) return false;
  out_.pos = dst_;
  return true;
}

}  // namespace

std::size_t decodeLzvnBlock(std::span<const std::uint8_t> block, DecodeOutput& out) {
  if (block.size() < format::kLzvnHeaderSize) return kDamagedBlock;
  const std::uint32_t rawBytes = loadLe32(block.data() + 4);
  const std::uint32_t payloadBytes = loadLe32(block.data() + 8);
  if (payloadBytes > block.size() - format::kLzvnHeaderSize) return kDamagedBlock;
  // An empty LZVN block is never written, and other decoders refuse it.
  if (rawBytes == 0 || rawBytes > out.room()) return kDamagedBlock;

  const std::uint8_t* payload = block.data() + format::kLzvnHeaderSize;
  LzvnBlock decoder(payload, payload + payloadBytes, out, rawBytes);
  if (!decoder.run()) return kDamagedBlock;
  return format::kLzvnHeaderSize + payloadBytes;
}

}  // namespace lzfse
