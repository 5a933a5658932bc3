// Small payload builders and export bodies shared by the command families:
// most commands carry nothing, one byte argument in a 4-byte payload, or one
// fixed record.
#pragma once
#include <cstdint>
#include <cstring>

#include "export_shape.h"

namespace qel::client {

// The 4-byte payload {value, 0, 0, 0}: a one-byte field takes the argument's low byte.
struct BytePayload {
  uint8_t bytes[4];
  explicit BytePayload(uint32_t value, uint32_t second = 0)
      : bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(second), 0, 0} {}
};

template <class Record>
DWORD SendRecord(CDVRSession& session, uint32_t code, const Record& record) {
  return session.Request(code, &record, sizeof record);
}

// An export that sends one command without payload.
inline BOOL PlainCommand(const void* user, uint32_t code) {
  return UserCommand(user, [code](CDVRSession& s) { return s.Request(code); });
}

// An export that sends one command with the payload {value, 0, 0, 0}.
inline BOOL ByteCommand(const void* user, uint32_t code, uint32_t value) {
  return UserCommand(user, [=](CDVRSession& s) { return SendRecord(s, code, BytePayload(value)); });
}

// Copies a text into a zero-padded field of n bytes: false (field untouched)
// when the text has n or more characters, so that a terminator always fits.
inline bool CopyTerminatedText(char* field, size_t n, const char* text) {
  const size_t length = text == nullptr ? 0 : ::strnlen(text, n);
  if (length >= n) return false;
  std::memset(field, 0, n);
  if (length > 0) std::memcpy(field, text, length);
  return true;
}

}  // namespace qel::client
