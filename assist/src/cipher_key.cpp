/*
 * Validates a key text and copies its bytes into the fixed-size key, stopping at the first byte
 * that is refused.
 */
#include "cipher_key.h"

namespace qel::assist {

KeyStatus ParseCipherKey(std::string_view text, bool fromFile, CipherKey& key) {
  // Only file input loses one trailing newline: a variable value of 16 characters plus a newline
  // is 17 bytes and fails the length check.
  if (fromFile && !text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != kCipherKeyLength) return KeyStatus::kBadLength;
  for (size_t i = 0; i < kCipherKeyLength; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == 0 || byte > 127) return KeyStatus::kBadCharacter;
    key[i] = byte;
  }
  return KeyStatus::kOk;
}

}  // namespace qel::assist
