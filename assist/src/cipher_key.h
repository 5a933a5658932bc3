// The cipher key setting: exactly 16 ASCII characters (byte values 1 to 127).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace qel::assist {

inline constexpr size_t kCipherKeyLength = 16;

using CipherKey = std::array<uint8_t, kCipherKeyLength>;

enum class KeyStatus {
  kOk,
  kBadLength,     // not exactly 16 characters
  kBadCharacter,  // a byte outside 1 to 127
};

// Checks a key text and copies it to `key` when it is valid. A key read from a
// file may end in one newline, which is not part of the key.
KeyStatus ParseCipherKey(std::string_view text, bool fromFile, CipherKey& key);

}  // namespace qel::assist
