// RC4: one keystream state that runs on from call to call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::assist {

struct Rc4State {
  uint8_t S[256];
  uint8_t x;
  uint8_t y;
};

// The key-scheduling step over `keyLen` key bytes (at least 1); x = y = 0.
void Rc4Setup(Rc4State& st, const uint8_t* key, size_t keyLen);

// XORs the next `len` keystream bytes into `buf` (enciphering and deciphering alike).
void Rc4Apply(Rc4State& st, uint8_t* buf, size_t len);

}  // namespace qel::assist
