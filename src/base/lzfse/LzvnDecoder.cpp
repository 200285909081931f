// LZVN blocks: a byte-oriented opcode stream. Each opcode's first byte
// selects its class; a class may carry literal bytes, a match, a distance.
//
// Two paths decode the same opcodes. decodeFar runs while the opcode's
// literal ends well before the end of the payload and its output well before
// the end of the block: it copies with whole 16-byte moves whose spill the
// next opcodes overwrite, and checks only what can be wrong in the stream
// (distances). decodeNear takes one opcode at a time with every check and
// exact copies: the last bytes of a block, long runs that would reach an
// end, the end opcode and anything malformed.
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
  kLargeLiteral,      // 1110 0000 + 1 byte
  // The classes below copy nothing.
  kNop,        // 0x0E, 0x16
  kEnd,        // 0x06 + 7 ignored bytes
  kUndefined,  // the codes no class claims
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
    case 7:
      return LzvnOp::kLargeDistance;
    case 6:
      return b >= 0x40 ? LzvnOp::kPreviousDistance : LzvnOp::kUndefined;
    default:
      return LzvnOp::kSmallDistance;
  }
}

// What the first byte says about an opcode, laid out so that every copying
// class decodes with the same few operations and no branch (decodeOpcode):
// text mixes the classes with little pattern, and a switch on them would
// often be mispredicted.
//
// L = literals + (the byte after the first & literalExtra), likewise M; the
// distance is the bits of distanceMask at distanceShift of the opcode word
// (decodeOpcode), or the previous distance (keepsPrevious).
struct OpcodeInfo {
  LzvnOp op;
  std::uint8_t size;  // the first byte and the fixed bytes
  std::uint8_t literals;
  std::uint8_t literalExtra;
  std::uint8_t match;
  std::uint8_t matchExtra;
  std::uint8_t distanceShift;
  std::uint32_t distanceMask;
  std::uint32_t keepsPrevious;  // all ones when distanceMask is 0, else 0
};

constexpr OpcodeInfo withDistance(LzvnOp op, int size, int literals, int match, int shift, std::uint32_t mask) {
  return {op, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(literals), 0, static_cast<std::uint8_t>(match),
          0, static_cast<std::uint8_t>(shift), mask, 0};
}

constexpr OpcodeInfo withoutDistance(LzvnOp op, int size, int literals, int literalExtra, int match, int matchExtra) {
  return {op,
          static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(literals),
          static_cast<std::uint8_t>(literalExtra),
          static_cast<std::uint8_t>(match),
          static_cast<std::uint8_t>(matchExtra),
          0,
          0,
          ~std::uint32_t{0}};
}

constexpr OpcodeInfo infoOf(int b) {
  const LzvnOp op = classOf(b);
  const int ll = b >> 6;
  const int mmm = (b >> 3 & 7) + 3;
  switch (op) {
    case LzvnOp::kSmallDistance:
      return withDistance(op, 2, ll, mmm, 48, 0x7FF);
    case LzvnOp::kMediumDistance:
      return {op, 3, static_cast<std::uint8_t>(b >> 3 & 3), 0, static_cast<std::uint8_t>(((b & 7) << 2) + 3), 3, 10,
              0x3FFF, 0};
    case LzvnOp::kLargeDistance:
      return withDistance(op, 3, ll, mmm, 8, 0xFFFF);
    case LzvnOp::kPreviousDistance:
      return withoutDistance(op, 1, ll, 0, mmm, 0);
    case LzvnOp::kSmallMatch:
      return withoutDistance(op, 1, 0, 0, b & 15, 0);
    case LzvnOp::kLargeMatch:
      return withoutDistance(op, 2, 0, 0, 16, 0xFF);
    case LzvnOp::kSmallLiteral:
      return withoutDistance(op, 1, b & 15, 0, 0, 0);
    case LzvnOp::kLargeLiteral:
      return withoutDistance(op, 2, 16, 0xFF, 0, 0);
    case LzvnOp::kEnd:
      return withoutDistance(op, 8, 0, 0, 0, 0);
    default:
      return withoutDistance(op, 1, 0, 0, 0, 0);
  }
}

constexpr std::array<OpcodeInfo, 256> kOpcodes = [] {
  std::array<OpcodeInfo, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = infoOf(b);
  return table;
}();

// A copying opcode, decoded: L literal bytes, then M bytes from `distance`
// back. `distance` is the previous distance after the opcode, set or kept.
struct Opcode {
  std::size_t literals;
  std::size_t match;
  std::size_t distance;
};

// `word` holds the first byte in bits 0..7 and the fixed bytes above it
// (anything above those is ignored). Beside it, its bytes reversed: the small
// distance class stores its distance's high bits in the first byte, which
// reversed sit right above the byte after it.
inline Opcode decodeOpcode(OpcodeInfo info, std::uint32_t word, std::size_t previous) {
  const std::uint32_t next = word >> 8 & 0xFF;
  const std::uint64_t both = word | std::uint64_t{__builtin_bswap32(word)} << 32;
  const std::size_t distance = (both >> info.distanceShift & info.distanceMask) | (previous & info.keepsPrevious);
  return {info.literals + (next & info.literalExtra), info.match + (next & info.matchExtra), distance};
}

// The fixed bytes of an opcode whose size is known to fit the payload.
std::uint32_t exactWord(const std::uint8_t* ip, std::size_t size) {
  std::uint32_t word = ip[0];
  if (size > 1) word |= std::uint32_t{ip[1]} << 8;
  if (size > 2) word |= std::uint32_t{ip[2]} << 16;
  return word;
}

class LzvnBlock {
 public:
  LzvnBlock(const std::uint8_t* payload, const std::uint8_t* payloadEnd, DecodeOutput& out, std::uint32_t rawBytes)
      : ip_(payload), payloadEnd_(payloadEnd), out_(out), dst_(out.pos), blockEnd_(out.pos + rawBytes) {}

  bool run();

 private:
  enum class Step : std::uint8_t { kNext, kEnd, kInvalid };

  std::size_t payloadLeft() const { return static_cast<std::size_t>(payloadEnd_ - ip_); }
  std::size_t room() const { return static_cast<std::size_t>(blockEnd_ - dst_); }
  // 1 <= distance <= output so far; a distance of 0 wraps round to fail.
  bool reachable(std::size_t distance) const {
    return distance - 1 < static_cast<std::size_t>(dst_ - out_.begin);
  }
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

// Decodes opcodes for as long as each one's literal (and the 16-byte move
// that copies it) ends inside the payload, and its output plus kCopySlack
// fits the block. Stops, without consuming it, at the first opcode that does
// not, or that copies nothing but a no-op; false for a bad distance.
//
// The cursors are locals, written back at the end: the output is written
// through byte pointers, which may alias any member, so members would be
// reloaded from memory after every copy.
bool LzvnBlock::decodeFar() {
  const std::uint8_t* ip = ip_;
  std::uint8_t* dst = dst_;
  std::size_t previous = previous_;
  const std::uint8_t* const payloadEnd = payloadEnd_;
  const std::uint8_t* const blockEnd = blockEnd_;
  const std::uint8_t* const outBegin = out_.begin;
  bool valid = true;
  // Four bytes for the opcode word: three at most are the opcode's own.
  while (payloadEnd - ip >= 4) {
    const std::uint32_t word = loadLe32(ip);
    const OpcodeInfo info = kOpcodes[word & 0xFF];
    if (info.op >= LzvnOp::kNop) {
      if (info.op != LzvnOp::kNop) break;
      ++ip;
      continue;
    }
    const Opcode c = decodeOpcode(info, word, previous);
    const auto payloadLeft = static_cast<std::size_t>(payloadEnd - ip);
    const auto room = static_cast<std::size_t>(blockEnd - dst);
    if (info.size + c.literals + 16 > payloadLeft || c.literals + c.match + kCopySlack > room) break;
    ip += info.size;
    copyLiteralsWide(dst, ip, c.literals);
    ip += c.literals;
    dst += c.literals;
    previous = c.distance;
    // Literal-only opcodes take the match path too, with no bytes to copy,
    // rather than a branch of their own. Their distance is the previous one:
    // checked when it was set, or 0 (none yet), made 1 to stay in the output
    // (their literal is at least a byte).
    const std::size_t distance = c.distance + ((c.distance | c.match) == 0);
    // 1 <= distance <= output so far; a distance of 0 wraps round to fail.
    if (distance - 1 >= static_cast<std::size_t>(dst - outBegin)) {
      valid = false;
      break;
    }
    copyMatchWide(dst, distance, c.match);
    dst += c.match;
  }
  ip_ = ip;
  dst_ = dst;
  previous_ = previous;
  return valid;
}

// One opcode, every bound checked, copied byte-exact.
LzvnBlock::Step LzvnBlock::decodeNear() {
  if (ip_ == payloadEnd_) return Step::kInvalid;  // no end-of-stream opcode
  const OpcodeInfo info = kOpcodes[*ip_];
  switch (info.op) {
    case LzvnOp::kNop:
      ++ip_;
      return Step::kNext;
    case LzvnOp::kEnd:
      return finish() ? Step::kEnd : Step::kInvalid;
    case LzvnOp::kUndefined:
      return Step::kInvalid;
    default:
      break;
  }
  if (payloadLeft() < info.size) return Step::kInvalid;
  const Opcode c = decodeOpcode(info, exactWord(ip_, info.size), previous_);
  ip_ += info.size;
  previous_ = c.distance;
  if (c.literals > payloadLeft() || c.literals + c.match > room()) return Step::kInvalid;
  std::memcpy(dst_, ip_, c.literals);
  ip_ += c.literals;
  dst_ += c.literals;
  if (c.match > 0) {
    if (!reachable(c.distance)) return Step::kInvalid;
    copyMatchExact(dst_, c.distance, c.match);
    dst_ += c.match;
  }
  return Step::kNext;
}

// The end opcode is 8 bytes and must close both the payload and the block.
bool LzvnBlock::finish() {
  if (payloadLeft() != 8 || dst_ != blockEnd_) return false;
  out_.pos = dst_;
  return true;
}

}  // namespace

std::optional<std::size_t> decodeLzvnBlock(std::span<const std::uint8_t> block, DecodeOutput& out) {
  if (block.size() < format::kLzvnHeaderSize) return std::nullopt;
  const std::uint32_t rawBytes = loadLe32(block.data() + 4);
  const std::uint32_t payloadBytes = loadLe32(block.data() + 8);
  if (payloadBytes > block.size() - format::kLzvnHeaderSize) return std::nullopt;
  // An empty LZVN block is never written, and other decoders refuse it.
  if (rawBytes == 0 || rawBytes > out.room()) return std::nullopt;

  const std::uint8_t* payload = block.data() + format::kLzvnHeaderSize;
  LzvnBlock decoder(payload, payload + payloadBytes, out, rawBytes);
  if (!decoder.run()) return std::nullopt;
  return format::kLzvnHeaderSize + payloadBytes;
}

}  // namespace lzfse
