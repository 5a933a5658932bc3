// Small helpers shared by the QELAssist tests.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qel::assist::test {

using Bytes = std::vector<uint8_t>;

// The key that the test environment sets in QEL_ASSIST_KEY.
inline constexpr char kTestKey[] = "qel0test1key2abc";

Bytes FromHex(std::string_view hex);
std::string ToHex(const uint8_t* data, size_t len);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
Bytes FromText(std::string_view text);

// A published block-cipher example, in hex.
struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};
inline void PrintTo(const BlockVector& v, std::ostream* os) { *os << v.key << "/" << v.plain; }

// `len` bytes of a fixed pseudo-random pattern, different for each seed.
Bytes Pattern(size_t len, uint32_t seed);

}  // namespace qel::assist::test
