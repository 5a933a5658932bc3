// Records the simulator fills that the client's wire headers do not carry
// (yet): the device user records and the two channel configurations. Packed,
// little-endian, sizes checked. When the client's headers gain them, these
// give way to those.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::sim {

#pragma pack(push, 1)

// One device user (28 bytes): the entries of the user list, and the payload of
// the add-user and modify-user commands.
struct SIM_USER_INFO {
  char name[16];      // zero-terminated, at most 15 characters
  char password[8];   // 6 characters and a terminator
  uint8_t id;
  uint8_t level;
  uint8_t reserved[2];
};
static_assert(sizeof(SIM_USER_INFO) == 28);
static_assert(offsetof(SIM_USER_INFO, id) == 24);

// One session logged in to the device (8 bytes).
struct SIM_LOGIN_USER {
  uint8_t userId;
  uint8_t level;
  uint8_t reserved[2];
  int32_t sessionId;  // 0 marks an empty slot
};
static_assert(sizeof(SIM_LOGIN_USER) == 8);

// Channel configuration (708 bytes): 16 entries of 44 bytes, then 4 bytes.
struct SIM_CHANNEL_ENTRY {
  uint16_t titleX;
  uint16_t titleY;
  char name[16];
  uint8_t coverArea[20];
  uint8_t coverMode;
  uint8_t reserved1;
  uint8_t titleDisplay;
  uint8_t reserved2;
};
static_assert(sizeof(SIM_CHANNEL_ENTRY) == 44);
struct SIM_CHANNEL_CONFIG {
  SIM_CHANNEL_ENTRY channel[16];
  uint32_t tail;
};
static_assert(sizeof(SIM_CHANNEL_CONFIG) == 708);

// Extended channel configuration (1668 bytes): 16 entries of 104 bytes, then 4 bytes.
struct SIM_CHANNEL_ENTRY_EX {
  uint16_t titleX;
  uint16_t titleY;
  char name[16];
  uint8_t coverArea[4][20];
  uint8_t coverMode;
  uint8_t reserved[3];
};
static_assert(sizeof(SIM_CHANNEL_ENTRY_EX) == 104);
struct SIM_CHANNEL_CONFIG_EX {
  SIM_CHANNEL_ENTRY_EX channel[16];
  uint32_t tail;
};
static_assert(sizeof(SIM_CHANNEL_CONFIG_EX) == 1668);

#pragma pack(pop)

}  // namespace qel::sim
