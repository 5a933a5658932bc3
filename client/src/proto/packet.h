// Framing of the device command protocol: the 8-byte packet header in clear,
// then a body enciphered by the packet's cipher mode that starts with the
// 16-byte command header and carries the command's payload.
//
// Header-only and self-contained: the device simulator and the tests use it too.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "qel/wintypes.h"

static_assert(std::endian::native == std::endian::little,
              "the wire records are laid out for a little-endian host");

namespace qel::proto {

// ---- sizes -------------------------------------------------------------------

inline constexpr uint32_t kPacketHeaderSize = 8;
inline constexpr uint32_t kCommandHeaderSize = 16;
// Largest body (command header + payload, after the cipher's padding).
inline constexpr uint32_t kMaxBodyLength = 20480;
// Largest payload behind the command header.
inline constexpr uint32_t kMaxPayloadLength = kMaxBodyLength - kCommandHeaderSize;  // 20464
// Largest whole packet: packet header and the largest body.
inline constexpr uint32_t kMaxPacketLength = kPacketHeaderSize + kMaxBodyLength;  // 20488
// The cipher works on 8-byte blocks; an enciphered body ends on a block boundary.
inline constexpr uint32_t kCipherBlock = 8;

constexpr uint32_t PaddedBodyLength(uint32_t plainLength) {
  return (plainLength + kCipherBlock - 1) & ~(kCipherBlock - 1);
}

// ---- packet header ------------------------------------------------------------

inline constexpr char kPacketMagic0 = 'Q';
inline constexpr char kPacketMagic1 = 'E';
inline constexpr uint8_t kPacketVersion = 2;
// Every request body is enciphered with mode 1 (RC5).
inline constexpr uint8_t kRequestCipherMode = 1;
// Replies are accepted with modes below this value (0, 1, 2).
inline constexpr uint8_t kReplyCipherModeLimit = 3;

#pragma pack(push, 1)
struct PACKET_HEADER {
  char magic[2];       // "QE"
  uint8_t version;     // 2 (not checked on replies)
  uint8_t cipherMode;  // CIPHER_MODE of the body
  uint32_t length;     // length of the enciphered body that follows
};
#pragma pack(pop)
static_assert(sizeof(PACKET_HEADER) == 8);
static_assert(offsetof(PACKET_HEADER, magic) == 0);
static_assert(offsetof(PACKET_HEADER, version) == 2);
static_assert(offsetof(PACKET_HEADER, cipherMode) == 3);
static_assert(offsetof(PACKET_HEADER, length) == 4);

inline bool HasPacketMagic(const PACKET_HEADER& h) {
  return h.magic[0] == kPacketMagic0 && h.magic[1] == kPacketMagic1;
}

// ---- cipher modes ---------------------------------------------------------------

// CIPHER_TYPE numbers of the cipher library.
inline constexpr int kCipherTypeNone = 0;
inline constexpr int kCipherTypeRc5 = 1;
inline constexpr int kCipherTypeNone2 = 2;

struct CipherModeEntry {
  uint8_t mode;
  int cipherType;
};
// The packet's cipher-mode byte mapped to the cipher library's type number.
inline constexpr CipherModeEntry kCipherModeTable[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}};

// A mode missing from the table gives type 0 (no cipher).
constexpr int CipherTypeForMode(uint32_t mode) {
  for (const CipherModeEntry& e : kCipherModeTable) {
    if (e.mode == mode) return e.cipherType;
  }
  return kCipherTypeNone;
}

// ---- command header ---------------------------------------------------------------

inline constexpr uint16_t kCommandKindRequest = 1;
inline constexpr uint16_t kCommandKindReply = 2;

#pragma pack(push, 1)
struct COMMAND_HEADER {
  uint16_t kind;      // 1 request, 2 reply
  uint16_t status;    // 0 in requests; the device's result in replies (0 success)
  uint32_t length;    // 16 + payload length (before the cipher pads the body)
  uint32_t sequence;  // number of the transaction, echoed by the reply
  uint32_t command;   // group << 24 | index
};
#pragma pack(pop)
static_assert(sizeof(COMMAND_HEADER) == 16);
static_assert(offsetof(COMMAND_HEADER, kind) == 0);
static_assert(offsetof(COMMAND_HEADER, status) == 2);
static_assert(offsetof(COMMAND_HEADER, length) == 4);
static_assert(offsetof(COMMAND_HEADER, sequence) == 8);
static_assert(offsetof(COMMAND_HEADER, command) == 12);

// ---- command codes ------------------------------------------------------------------

constexpr uint32_t CommandCode(uint32_t group, uint32_t index) {
  return (group << 24) | (index & 0x00FFFFFFu);
}
constexpr uint32_t CommandGroup(uint32_t code) { return code >> 24; }
constexpr uint32_t CommandIndex(uint32_t code) { return code & 0x00FFFFFFu; }

}  // namespace qel::proto
