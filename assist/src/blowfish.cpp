/*
 * Implements one Blowfish core and keys it in two ways. BlowfishSchedule fills the P-array and
 * S-boxes from a BlowfishInit, and the standard and variant schedules differ only in that starting
 * point. The word ciphers run sixteen Feistel rounds over a key's tables. RunBlock loads two
 * 32-bit halves in the chosen byte order, applies one of those ciphers and stores the halves back.
 * BlowfishVariantBuffer walks a buffer in 8-byte steps with little-endian halves, so each block is
 * enciphered on its own, and a key must be scheduled before any block call reads its tables.
 */
#include "blowfish.h"

#include <bit>
#include <cstring>

#include "bytes.h"

namespace qel::assist {

// The five initial S-box words in which the variant differs from the published
// tables: two in the first box, two in the third, one in the fourth. They are
// part of this cipher variant's definition, like the key: every peer that uses
// cipher type 3 must hold exactly these values (see docs/assist.md).
const SBoxWord kVariantSBoxWords[5] = {
    {0, 0x2A, 0x7E3A9C15},
    {0, 0xC3, 0x1F0B8D62},
    {2, 0x5D, 0xA4E2713B},
    {2, 0xF0, 0x3C69D0E8},
    {3, 0x81, 0xD27B46A9},
};

namespace {

// The four bytes of x, high byte first, index boxes 0 to 3, and the additions wrap modulo 2^32.
inline uint32_t F(const BlowfishKey& k, uint32_t x) {
  return ((k.S[0][x >> 24] + k.S[1][(x >> 16) & 0xFF]) ^ k.S[2][(x >> 8) & 0xFF]) + k.S[3][x & 0xFF];
}

}  // namespace

void BlowfishEncipherWords(const BlowfishKey& k, uint32_t& L, uint32_t& R) {
  uint32_t l = L, r = R;
  for (int i = 0; i < 16; i += 2) {
    l ^= k.P[i];
    r ^= F(k, l);
    r ^= k.P[i + 1];
    l ^= F(k, r);
  }
  // Sixteen rounds with the last exchange undone, then the output whitening.
  L = r ^ k.P[17];
  R = l ^ k.P[16];
}

// Uses the P-array from the top down, which undoes BlowfishEncipherWords under the same key.
void BlowfishDecipherWords(const BlowfishKey& k, uint32_t& L, uint32_t& R) {
  uint32_t l = L, r = R;
  for (int i = 17; i > 1; i -= 2) {
    l ^= k.P[i];
    r ^= F(k, l);
    r ^= k.P[i - 1];
    l ^= F(k, r);
  }
  L = r ^ k.P[0];
  R = l ^ k.P[1];
}

void BlowfishSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen, const BlowfishInit& init) {
  if (init.zeroP) {
    std::memset(k.P, 0, sizeof k.P);
  } else {
    std::memcpy(k.P, kBlowfishPiP, sizeof k.P);
  }
  std::memcpy(k.S, kBlowfishPiS, sizeof k.S);
  // The replacement words go in before keying, so they feed every table word computed later; box &
  // 3 keeps the box index within the four boxes.
  for (const SBoxWord& w : init.words) k.S[w.box & 3][w.index] = w.value;

  // Key bytes are read cyclically, four per P word, big-endian: with a 16-byte key the 18 words
  // take 72 bytes, which is the key four and a half times. keyLen must be nonzero because of the
  // modulo.
  size_t at = 0;
  for (uint32_t& p : k.P) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word = (word << 8) | key[at];
      at = (at + 1) % keyLen;
    }
    p ^= word;
  }

  // The tables are rewritten in pairs by enciphering the running L, R, which start at zero, under
  // the tables as they stand. Every new word therefore depends on all earlier ones; there are 9 +
  // 4 * 128 = 521 encipherments in all.
  uint32_t L = 0, R = 0;
  for (size_t i = 0; i < 18; i += 2) {
    BlowfishEncipherWords(k, L, R);
    k.P[i] = L;
    k.P[i + 1] = R;
  }
  for (auto& box : k.S) {
    for (size_t i = 0; i < 256; i += 2) {
      BlowfishEncipherWords(k, L, R);
      box[i] = L;
      box[i + 1] = R;
    }
  }
}

namespace {

using WordCipher = void (*)(const BlowfishKey&, uint32_t&, uint32_t&);

template <std::endian Order>
void RunBlock(const BlowfishKey& k, uint8_t block[8], WordCipher cipher) {
  uint32_t L = Load32<Order>(block);
  uint32_t R = Load32<Order>(block + 4);
  cipher(k, L, R);
  Store32<Order>(block, L);
  Store32<Order>(block + 4, R);
}

void RunBlock(const BlowfishKey& k, uint8_t block[8], BlockOrder order, WordCipher cipher) {
  if (order == BlockOrder::kBigEndian) {
    RunBlock<std::endian::big>(k, block, cipher);
  } else {
    RunBlock<std::endian::little>(k, block, cipher);
  }
}

}  // namespace

void BlowfishEncipherBlock(const BlowfishKey& k, uint8_t block[8], BlockOrder order) {
  RunBlock(k, block, order, BlowfishEncipherWords);
}

void BlowfishDecipherBlock(const BlowfishKey& k, uint8_t block[8], BlockOrder order) {
  RunBlock(k, block, order, BlowfishDecipherWords);
}

void BlowfishStandardSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen) {
  BlowfishSchedule(k, key, keyLen, BlowfishInit{false, {}});
}

void BlowfishVariantSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen) {
  BlowfishSchedule(k, key, keyLen, BlowfishInit{true, kVariantSBoxWords});
}

bool BlowfishVariantBuffer(const BlowfishKey& k, uint8_t* buf, size_t len, bool encipher) {
  // The length is checked before any block is touched, so a refused length leaves the buffer
  // unchanged; a length of zero passes and changes nothing.
  if (len % 8 != 0) return false;
  const WordCipher cipher = encipher ? BlowfishEncipherWords : BlowfishDecipherWords;
  for (size_t off = 0; off < len; off += 8) RunBlock<std::endian::little>(k, buf + off, cipher);
  return true;
}

}  // namespace qel::assist
