// Little- and big-endian word access for the cipher cores.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace qel::assist {

// Reads through memcpy, so p need not be aligned, and swaps the bytes only when Order differs from
// the host's byte order.
template <std::endian Order>
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return Order == std::endian::native ? v : __builtin_bswap32(v);
}

// Mirror of Load32, with the swap decided at compile time.
template <std::endian Order>
inline void Store32(uint8_t* p, uint32_t v) {
  if constexpr (Order != std::endian::native) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline uint32_t Load32LE(const uint8_t* p) { return Load32<std::endian::little>(p); }
inline void Store32LE(uint8_t* p, uint32_t v) { Store32<std::endian::little>(p, v); }

}  // namespace qel::assist
