/*
 * Implements RC5 with key expansion, single-block encipher and decipher, and buffer routines that
 * process 8-byte blocks independently with little-endian halves. Rc5Expand must fill the table
 * before any block call reads it.
 */
#include "rc5.h"

#include <bit>
#include <cstring>

#include "bytes.h"

namespace qel::assist {
namespace {

constexpr uint32_t kP32 = 0xB7E15163u;
constexpr uint32_t kQ32 = 0x9E3779B9u;

}  // namespace

void Rc5Expand(Rc5Key& k, const uint8_t key[kRc5KeyBytes]) {
  constexpr size_t kKeyWords = kRc5KeyBytes / 4;
  uint32_t L[kKeyWords];
  for (size_t i = 0; i < kKeyWords; ++i) L[i] = Load32LE(key + 4 * i);
  k.S[0] = kP32;
  // The table starts as an arithmetic sequence from kP32 with step kQ32, wrapping modulo 2^32.
  for (size_t i = 1; i < kRc5TableWords; ++i) k.S[i] = k.S[i - 1] + kQ32;
  uint32_t A = 0, B = 0;
  size_t i = 0, j = 0;
  // Three passes over the larger array, the 26-word table (the key has 4 words), give 78 mixing
  // steps, with i and j wrapping separately.
  for (size_t n = 0; n < 3 * kRc5TableWords; ++n) {
    A = k.S[i] = std::rotl(k.S[i] + A + B, 3);
    B = L[j] = std::rotl(L[j] + A + B, static_cast<int>((A + B) & 31));
    i = (i + 1) % kRc5TableWords;
    j = (j + 1) % kKeyWords;
  }
}

void Rc5EncipherBlock(const Rc5Key& k, uint8_t block[8]) {
  uint32_t A = Load32LE(block) + k.S[0];
  uint32_t B = Load32LE(block + 4) + k.S[1];
  for (int r = 1; r <= kRc5Rounds; ++r) {
    // Rotation amounts come from the data, and only their low five bits (0 to 31) count.
    A = std::rotl(A ^ B, static_cast<int>(B & 31)) + k.S[2 * r];
    B = std::rotl(B ^ A, static_cast<int>(A & 31)) + k.S[2 * r + 1];
  }
  Store32LE(block, A);
  Store32LE(block + 4, B);
}

void Rc5DecipherBlock(const Rc5Key& k, uint8_t block[8]) {
  uint32_t A = Load32LE(block);
  uint32_t B = Load32LE(block + 4);
  for (int r = kRc5Rounds; r >= 1; --r) {
    B = std::rotr(B - k.S[2 * r + 1], static_cast<int>(A & 31)) ^ A;
    A = std::rotr(A - k.S[2 * r], static_cast<int>(B & 31)) ^ B;
  }
  Store32LE(block, A - k.S[0]);
  Store32LE(block + 4, B - k.S[1]);
}

size_t Rc5EncipherBuffer(const Rc5Key& k, uint8_t* buf, size_t len) {
  const size_t whole = len / 8;
  const size_t rest = len % 8;
  // The tail block borrows plaintext from the last whole block, which is
  // enciphered in place before the tail is reached: keep its plaintext.
  uint8_t tail[8] = {};
  // With no whole block the tail block starts from zeros: len 5 enciphers the 5 bytes plus 3 zero
  // bytes and returns 8.
  if (rest != 0 && whole != 0) std::memcpy(tail, buf + 8 * (whole - 1), 8);
  for (size_t b = 0; b < whole; ++b) Rc5EncipherBlock(k, buf + 8 * b);
  if (rest == 0) return len;
  std::memcpy(tail, buf + 8 * whole, rest);
  Rc5EncipherBlock(k, tail);
  std::memcpy(buf + 8 * whole, tail, 8);
  // For example, len 13 has one whole block and a 5-byte tail, returns 16 and writes bytes 13 to
  // 15 of buf.
  return 8 * whole + 8;
}

void Rc5DecipherBuffer(const Rc5Key& k, uint8_t* buf, size_t len) {
  for (size_t b = 0; b < len / 8; ++b) Rc5DecipherBlock(k, buf + 8 * b);
}

}  // namespace qel::assist
