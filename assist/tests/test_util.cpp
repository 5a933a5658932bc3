/*
 * Provides the byte helpers the tests share: hex parsing and printing, copying text to bytes, and
 * a seeded pseudo-random fill.
 */
#include "test_util.h"

#include <stdexcept>

namespace qel::assist::test {

Bytes FromHex(std::string_view hex) {
  // Accepts both letter cases and throws std::invalid_argument on any other character.
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("not a hex digit");
  };
  std::string digits;
  // Spaces are dropped first, so hex may be written in groups.
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  Bytes out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // The first digit of each pair is the high nibble: "a5" gives 0xa5.
    out.push_back(static_cast<uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
  }
  return out;
}

std::string ToHex(const uint8_t* data, size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Pattern(size_t len, uint32_t seed) {
  Bytes out(len);
  // Because of the added constant, seed 0 still starts from a nonzero state, which the
  // shift-and-xor steps need in order not to stay at zero.
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the top eight bits of the state after three shift-and-xor steps.
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace qel::assist::test
