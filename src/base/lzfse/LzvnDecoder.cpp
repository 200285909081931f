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

// What the first byte alone says about an opcode.
struct OpcodeInfo {
  LzvnOp op;
  std::uint8_t size;      // the first byte and the fixed bytes
  std::uint8_t literals;  // L, or the 16 a large literal adds to its byte
  std::uint8_t match;     // M, or what the fixed bytes add to it
};

constexpr OpcodeInfo infoOf(int b) {
  const LzvnOp op = classOf(b);
  const auto ll = static_cast<std::uint8_t>(b >> 6);
  const auto mmm = static_cast<std::uint8_t>((b >> 3 & 7) + 3);
  switch (op) {
    case LzvnOp::kSmallDistance:
      return {op, 2, ll, mmm};
    case LzvnOp::kMediumDistance:
      return {op, 3, static_cast<std::uint8_t>(b >> 3 & 3), static_cast<std::uint8_t>(((b & 7) << 2) + 3)};
    case LzvnOp::kLargeDistance:
      return {op, 3, ll, mmm};
    case LzvnOp::kPreviousDistance:
      return {op, 1, ll, mmm};
    case LzvnOp::kSmallMatch:
      return {op, 1, 0, static_cast<std::uint8_t>(b & 15)};
    case LzvnOp::kLargeMatch:
      return {op, 2, 0, 16};
    case LzvnOp::kSmallLiteral:
      return {op, 1, static_cast<std::uint8_t>(b & 15), 0};
    case LzvnOp::kLargeLiteral:
      return {op, 2, 16, 0};
    case LzvnOp::kEnd:
      return {op, 8, 0, 0};
    default:
      return {op, 1, 0, 0};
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

// `word` holds the first byte in bits 0..7 and the fixed bytes above it.
inline Opcode decodeOpcode(OpcodeInfo info, std::uint32_t word, std::size_t previous) {
  const std::size_t L = info.literals, M = info.match;
  switch (info.op) {
    case LzvnOp::kSmallDistance:
      return {L, M, (word & 7) << 8 | (word >> 8 & 0xFF)};
    case LzvnOp::kMediumDistance:
      return {L, M + (word >> 8 & 3), word >> 10 & 0x3FFF};
    case LzvnOp::kLargeDistance:
      return {L, M, word >> 8 & 0xFFFF};
    case LzvnOp::kLargeMatch:
      return {0, M + (word >> 8 & 0xFF), previous};
    case LzvnOp::kLargeLiteral:
      return {L + (word >> 8 & 0xFF), 0, previous};
    default:  // previous distance, small match, small literal
      return {L, M, previous};
  }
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
bool LzvnBlock::decodeFar() {
  // Four bytes for the opcode word: three at most are the opcode's own.
  while (payloadLeft() >= 4) {
    const OpcodeInfo info = kOpcodes[*ip_];
    if (info.op >= LzvnOp::kNop) {
      if (info.op != LzvnOp::kNop) return true;
      ++ip_;
      continue;
    }
    const Opcode c = decodeOpcode(info, loadLe32(ip_), previous_);
    if (info.size + c.literals + 16 > payloadLeft() || c.literals + c.match + kCopySlack > room()) return true;
    ip_ += info.size;
    previous_ = c.distance;
    copyLiteralsWide(dst_, ip_, c.literals);
    ip_ += c.literals;
    dst_ += c.literals;
    if (c.match > 0) {
      if (!reachable(c.distance)) return false;
      copyMatchWide(dst_, c.distance, c.match);
      dst_ += c.match;
    }
  }
  return true;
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
