// LZVN blocks: a byte-oriented opcode stream. Each opcode's first byte
// selects its class; a class may carry literal bytes, a match, a distance.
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
  kNop,               // 0x0E, 0x16
  kEnd,               // 0x06 + 7 ignored bytes
  kUndefined,         // the codes no class claims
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

constexpr std::array<LzvnOp, 256> kOpClass = [] {
  std::array<LzvnOp, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = classOf(b);
  return table;
}();

// One decoded opcode: literal count, match length, distance, opcode bytes.
struct Opcode {
  std::size_t literals = 0;
  std::size_t match = 0;
  std::size_t distance = 0;
  std::size_t size = 1;
};

std::size_t literalsOf(std::uint8_t op) { return op >> 6; }
std::size_t shortMatchOf(std::uint8_t op) { return ((op >> 3) & 7) + 3; }

class LzvnBlock {
 public:
  LzvnBlock(const std::uint8_t* payload, const std::uint8_t* payloadEnd, const std::uint8_t* inputEnd,
            DecodeOutput& out, std::uint32_t rawBytes)
      : ip_(payload),
        payloadEnd_(payloadEnd),
        inputEnd_(inputEnd),
        out_(out),
        dst_(out.pos),
        blockEnd_(out.pos + rawBytes) {}

  bool run();

 private:
  std::size_t payloadLeft() const { return static_cast<std::size_t>(payloadEnd_ - ip_); }
  std::size_t room() const { return static_cast<std::size_t>(blockEnd_ - dst_); }
  bool finish();
  bool copyLiterals(std::size_t n);
  bool copyMatch(std::size_t distance, std::size_t n);

  const std::uint8_t* ip_;
  const std::uint8_t* const payloadEnd_;
  const std::uint8_t* const inputEnd_;
  DecodeOutput& out_;
  std::uint8_t* dst_;
  std::uint8_t* const blockEnd_;
  std::size_t previous_ = 0;  // distances do not carry over from earlier blocks
};

bool LzvnBlock::run() {
  for (;;) {
    if (ip_ == payloadEnd_) return false;  // no end-of-stream opcode
    const std::uint8_t op = *ip_;
    Opcode c;
    switch (kOpClass[op]) {
      case LzvnOp::kSmallDistance:
        if (payloadLeft() < 2) return false;
        c = {literalsOf(op), shortMatchOf(op), std::size_t{op & 7u} << 8 | ip_[1], 2};
        previous_ = c.distance;
        break;
      case LzvnOp::kMediumDistance: {
        if (payloadLeft() < 3) return false;
        const std::uint16_t w = loadLe16(ip_ + 1);
        c = {std::size_t{(op >> 3) & 3u}, (std::size_t{op & 7u} << 2 | (w & 3u)) + 3, std::size_t{w} >> 2, 3};
        previous_ = c.distance;
        break;
      }
      case LzvnOp::kLargeDistance:
        if (payloadLeft() < 3) return false;
        c = {literalsOf(op), shortMatchOf(op), loadLe16(ip_ + 1), 3};
        previous_ = c.distance;
        break;
      case LzvnOp::kPreviousDistance:
        c = {literalsOf(op), shortMatchOf(op), previous_, 1};
        break;
      case LzvnOp::kSmallMatch:
        c = {0, std::size_t{op & 15u}, previous_, 1};
        break;
      case LzvnOp::kLargeMatch:
        if (payloadLeft() < 2) return false;
        c = {0, std::size_t{ip_[1]} + 16, previous_, 2};
        break;
      case LzvnOp::kSmallLiteral:
        c = {std::size_t{op & 15u}, 0, 0, 1};
        break;
      case LzvnOp::kLargeLiteral:
        if (payloadLeft() < 2) return false;
        c = {std::size_t{ip_[1]} + 16, 0, 0, 2};
        break;
      case LzvnOp::kNop:
        ++ip_;
        continue;
      case LzvnOp::kEnd:
        return finish();
      case LzvnOp::kUndefined:
        return false;
    }
    ip_ += c.size;
    if (!copyLiterals(c.literals)) return false;
    if (c.match > 0 && !copyMatch(c.distance, c.match)) return false;
  }
}

// The end opcode is 8 bytes and must close both the payload and the block.
bool LzvnBlock::finish() {
  if (payloadLeft() != 8 || dst_ != blockEnd_) return false;
  out_.pos = dst_;
  return true;
}

bool LzvnBlock::copyLiterals(std::size_t n) {
  if (n > payloadLeft() || n > room()) return false;
  if (static_cast<std::size_t>(inputEnd_ - ip_) >= n + kCopySlack && room() >= n + kCopySlack) {
    copyLiteralsWide(dst_, ip_, n);
  } else {
    std::memcpy(dst_, ip_, n);
  }
  ip_ += n;
  dst_ += n;
  return true;
}

bool LzvnBlock::copyMatch(std::size_t distance, std::size_t n) {
  if (distance == 0 || distance > static_cast<std::size_t>(dst_ - out_.begin) || n > room()) return false;
  if (room() >= n + kCopySlack) {
    copyMatchWide(dst_, distance, n);
  } else {
    copyMatchExact(dst_, distance, n);
  }
  dst_ += n;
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
  LzvnBlock decoder(payload, payload + payloadBytes, block.data() + block.size(), out, rawBytes);
  if (!decoder.run()) return std::nullopt;
  return format::kLzvnHeaderSize + payloadBytes;
}

}  // namespace lzfse
