// RC5-32/12/16: 32-bit words, 12 rounds, 16-byte key, little-endian block halves.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::assist {

inline constexpr int kRc5Rounds = 12;
inline constexpr size_t kRc5KeyBytes = 16;
inline constexpr size_t kRc5TableWords = 2 * (kRc5Rounds + 1);

struct Rc5Key {
  uint32_t S[kRc5TableWords];
};

// Expands a 16-byte key into the round-key table.
void Rc5Expand(Rc5Key& k, const uint8_t key[kRc5KeyBytes]);

void Rc5EncipherBlock(const Rc5Key& k, uint8_t block[8]);
void Rc5DecipherBlock(const Rc5Key& k, uint8_t block[8]);

// Enciphers `len` bytes in place, block by block. A last part shorter than a
// block is merged into a full block: the plaintext of the last whole block (or
// zeros when there is none) with its first bytes replaced by the tail, and that
// block is enciphered and written at the tail's offset. Returns `len` rounded up
// to a multiple of 8; the buffer must hold that many bytes.
size_t Rc5EncipherBuffer(const Rc5Key& k, uint8_t* buf, size_t len);

// Deciphers the whole blocks of `len` bytes in place; a shorter tail is left as it is.
void Rc5DecipherBuffer(const Rc5Key& k, uint8_t* buf, size_t len);

}  // namespace qel::assist
