/*
 * Implements MD5 on the caller's MD5_CTX. Md5Update keeps the 64-bit bit count in the two count
 * words, completes any partly filled block, compresses whole blocks straight from the input and
 * buffers the remainder. Md5Final pads through Md5Update until the buffer holds 56 bytes, then
 * compresses the last block with the saved bit count and writes the state words little-endian to
 * digest. Md5Init must run first; it sets count and state and leaves buffer and digest as they
 * were.
 */
#include "md5.h"

#include <bit>
#include <cstring>

#include "bytes.h"

namespace qel::assist {
namespace {

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s). The round functions are
// written in the forms that need the fewest dependent operations:
//   F = (b & c) | (~b & d)  as  d ^ (b & (c ^ d))
//   G = (b & d) | (c & ~d)  as  (b & d) + (c & ~d)   (the two terms share no bits)
//   H = b ^ c ^ d
//   I = c ^ (b | ~d)
#define MD5_STEP_F(a, b, c, d, x, t, s) \
  a += ((d) ^ ((b) & ((c) ^ (d)))) + (x) + (t); \
  a = std::rotl(a, s) + (b)
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  a += (x) + (t) + ((c) & ~(d)); \
  a += ((b) & (d)); \
  a = std::rotl(a, s) + (b)
#define MD5_STEP_H(a, b, c, d, x, t, s) \
  a += ((b) ^ (c) ^ (d)) + (x) + (t); \
  a = std::rotl(a, s) + (b)
#define MD5_STEP_I(a, b, c, d, x, t, s) \
  a += ((c) ^ ((b) | ~(d))) + (x) + (t); \
  a = std::rotl(a, s) + (b)

// The digest is the four state words, A first, each in little-endian byte order.
void PutDigest(MD5_CTX& ctx) {
  for (int i = 0; i < 4; ++i) Store32LE(ctx.digest + 4 * i, ctx.state[i]);
}

// Declared ahead so that Md5Compress can call it; Md5Final also calls it with message words it
// builds itself.
void CompressWords(uint32_t state[4], const uint32_t* x);

}  // namespace

void Md5Compress(uint32_t state[4], const uint8_t* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += 64) {
    uint32_t x[16];
    // Message words are read little-endian whatever the host's byte order.
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(data + 4 * i);
    CompressWords(state, x);
  }
}

namespace {

void CompressWords(uint32_t state[4], const uint32_t* x) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Sixteen steps per round, with the registers rotating roles a, d, c, b so that each step
  // updates one word.
  MD5_STEP_F(a, b, c, d, x[0], 0xD76AA478u, 7);
  MD5_STEP_F(d, a, b, c, x[1], 0xE8C7B756u, 12);
  MD5_STEP_F(c, d, a, b, x[2], 0x242070DBu, 17);
  MD5_STEP_F(b, c, d, a, x[3], 0xC1BDCEEEu, 22);
  MD5_STEP_F(a, b, c, d, x[4], 0xF57C0FAFu, 7);
  MD5_STEP_F(d, a, b, c, x[5], 0x4787C62Au, 12);
  MD5_STEP_F(c, d, a, b, x[6], 0xA8304613u, 17);
  MD5_STEP_F(b, c, d, a, x[7], 0xFD469501u, 22);
  MD5_STEP_F(a, b, c, d, x[8], 0x698098D8u, 7);
  MD5_STEP_F(d, a, b, c, x[9], 0x8B44F7AFu, 12);
  MD5_STEP_F(c, d, a, b, x[10], 0xFFFF5BB1u, 17);
  MD5_STEP_F(b, c, d, a, x[11], 0x895CD7BEu, 22);
  MD5_STEP_F(a, b, c, d, x[12], 0x6B901122u, 7);
  MD5_STEP_F(d, a, b, c, x[13], 0xFD987193u, 12);
  MD5_STEP_F(c, d, a, b, x[14], 0xA679438Eu, 17);
  MD5_STEP_F(b, c, d, a, x[15], 0x49B40821u, 22);

  MD5_STEP_G(a, b, c, d, x[1], 0xF61E2562u, 5);
  MD5_STEP_G(d, a, b, c, x[6], 0xC040B340u, 9);
  MD5_STEP_G(c, d, a, b, x[11], 0x265E5A51u, 14);
  MD5_STEP_G(b, c, d, a, x[0], 0xE9B6C7AAu, 20);
  MD5_STEP_G(a, b, c, d, x[5], 0xD62F105Du, 5);
  MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9);
  MD5_STEP_G(c, d, a, b, x[15], 0xD8A1E681u, 14);
  MD5_STEP_G(b, c, d, a, x[4], 0xE7D3FBC8u, 20);
  MD5_STEP_G(a, b, c, d, x[9], 0x21E1CDE6u, 5);
  MD5_STEP_G(d, a, b, c, x[14], 0xC33707D6u, 9);
  MD5_STEP_G(c, d, a, b, x[3], 0xF4D50D87u, 14);
  MD5_STEP_G(b, c, d, a, x[8], 0x455A14EDu, 20);
  MD5_STEP_G(a, b, c, d, x[13], 0xA9E3E905u, 5);
  MD5_STEP_G(d, a, b, c, x[2], 0xFCEFA3F8u, 9);
  MD5_STEP_G(c, d, a, b, x[7], 0x676F02D9u, 14);
  MD5_STEP_G(b, c, d, a, x[12], 0x8D2A4C8Au, 20);

  MD5_STEP_H(a, b, c, d, x[5], 0xFFFA3942u, 4);
  MD5_STEP_H(d, a, b, c, x[8], 0x8771F681u, 11);
  MD5_STEP_H(c, d, a, b, x[11], 0x6D9D6122u, 16);
  MD5_STEP_H(b, c, d, a, x[14], 0xFDE5380Cu, 23);
  MD5_STEP_H(a, b, c, d, x[1], 0xA4BEEA44u, 4);
  MD5_STEP_H(d, a, b, c, x[4], 0x4BDECFA9u, 11);
  MD5_STEP_H(c, d, a, b, x[7], 0xF6BB4B60u, 16);
  MD5_STEP_H(b, c, d, a, x[10], 0xBEBFBC70u, 23);
  MD5_STEP_H(a, b, c, d, x[13], 0x289B7EC6u, 4);
  MD5_STEP_H(d, a, b, c, x[0], 0xEAA127FAu, 11);
  MD5_STEP_H(c, d, a, b, x[3], 0xD4EF3085u, 16);
  MD5_STEP_H(b, c, d, a, x[6], 0x04881D05u, 23);
  MD5_STEP_H(a, b, c, d, x[9], 0xD9D4D039u, 4);
  MD5_STEP_H(d, a, b, c, x[12], 0xE6DB99E5u, 11);
  MD5_STEP_H(c, d, a, b, x[15], 0x1FA27CF8u, 16);
  MD5_STEP_H(b, c, d, a, x[2], 0xC4AC5665u, 23);

  MD5_STEP_I(a, b, c, d, x[0], 0xF4292244u, 6);
  MD5_STEP_I(d, a, b, c, x[7], 0x432AFF97u, 10);
  MD5_STEP_I(c, d, a, b, x[14], 0xAB9423A7u, 15);
  MD5_STEP_I(b, c, d, a, x[5], 0xFC93A039u, 21);
  MD5_STEP_I(a, b, c, d, x[12], 0x655B59C3u, 6);
  MD5_STEP_I(d, a, b, c, x[3], 0x8F0CCC92u, 10);
  MD5_STEP_I(c, d, a, b, x[10], 0xFFEFF47Du, 15);
  MD5_STEP_I(b, c, d, a, x[1], 0x85845DD1u, 21);
  MD5_STEP_I(a, b, c, d, x[8], 0x6FA87E4Fu, 6);
  MD5_STEP_I(d, a, b, c, x[15], 0xFE2CE6E0u, 10);
  MD5_STEP_I(c, d, a, b, x[6], 0xA3014314u, 15);
  MD5_STEP_I(b, c, d, a, x[13], 0x4E0811A1u, 21);
  MD5_STEP_I(a, b, c, d, x[4], 0xF7537E82u, 6);
  MD5_STEP_I(d, a, b, c, x[11], 0xBD3AF235u, 10);
  MD5_STEP_I(c, d, a, b, x[2], 0x2AD7D2BBu, 15);
  MD5_STEP_I(b, c, d, a, x[9], 0xEB86D391u, 21);

  // Feed-forward: the block's result is added to the incoming state instead of replacing it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

}  // namespace

void Md5Init(MD5_CTX& ctx) {
  ctx.count[0] = 0;
  ctx.count[1] = 0;
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xEFCDAB89u;
  ctx.state[2] = 0x98BADCFEu;
  ctx.state[3] = 0x10325476u;
}

void Md5Update(MD5_CTX& ctx, const uint8_t* data, size_t len) {
  if (len == 0) return;
  // Bytes already buffered, taken from the low count word: after 100 bytes count[0] is 800, 800 >>
  // 3 = 100, and 100 & 63 = 36.
  size_t fill = (ctx.count[0] >> 3) & 63;
  // The bit count is updated before any early return, so bytes left in the buffer are counted too;
  // it wraps modulo 2^64.
  const uint64_t bits = ((static_cast<uint64_t>(ctx.count[1]) << 32) | ctx.count[0]) +
                        (static_cast<uint64_t>(len) << 3);
  ctx.count[0] = static_cast<uint32_t>(bits);
  ctx.count[1] = static_cast<uint32_t>(bits >> 32);

  if (fill != 0) {
    const size_t take = 64 - fill;
    // Too little to finish the block: with fill 36 and len 20, the bytes land at offsets 36 to 55
    // and nothing is compressed.
    if (len < take) {
      std::memcpy(ctx.buffer + fill, data, len);
      return;
    }
    std::memcpy(ctx.buffer + fill, data, take);
    Md5Compress(ctx.state, ctx.buffer, 1);
    data += take;
    len -= take;
  }
  // Whole blocks go straight from the caller's data; only a tail is buffered.
  const size_t blocks = len / 64;
  if (blocks != 0) {
    Md5Compress(ctx.state, data, blocks);
    data += 64 * blocks;
    len -= 64 * blocks;
  }
  // Here the tail always starts at buffer offset 0, since any partial block was either completed
  // above or never existed.
  if (len != 0) std::memcpy(ctx.buffer, data, len);
}

void Md5Final(MD5_CTX& ctx) {
  // The count is saved first, because Md5Update adds the padding's bits to it.
  const uint32_t countLow = ctx.count[0];
  const uint32_t countHigh = ctx.count[1];
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t fill = (countLow >> 3) & 63;
  // The padding brings fill to 56 modulo 64, and its first byte is 0x80 with zeros after. Fill 36
  // takes 20 bytes; fill 60 takes 60, which completes this block and leaves 56 bytes in the next.
  Md5Update(ctx, kPadding, fill < 56 ? 56 - fill : 120 - fill);

  // The buffer now holds 56 bytes; the length words complete the last block.
  uint32_t x[16];
  for (int i = 0; i < 14; ++i) x[i] = Load32LE(ctx.buffer + 4 * i);
  // Words 14 and 15 of the last block are the bit count, low word first.
  x[14] = countLow;
  x[15] = countHigh;
  CompressWords(ctx.state, x);
  PutDigest(ctx);
}

}  // namespace qel::assist
