// What the simulator knows about each command code beyond the client's
// command index: which codes read and write the same configuration record,
// how records of one code are told apart, and how large a default reply is.
#pragma once
#include <cstdint>
#include <vector>

#include "commands.h"

namespace qel::sim {

// Where the key of a record comes from.
enum class KeyFrom {
  None,           // one record per code
  FirstByte,      // byte 0 of the request or record: the channel
  RequestLength,  // the read's request length tells the record variants apart
  StreamPara,     // 32-bit stream id and 32-bit parameter code at the start
  Fixed,          // the pair's fixed key
};

// A configuration record that one command reads and another writes.
struct RecordPair {
  uint32_t get;
  uint32_t set;
  KeyFrom getKey;
  KeyFrom setKey;
  uint64_t fixedKey;   // key of writes with KeyFrom::Fixed
  uint32_t setLength;  // the write's payload length when the set code also serves
                       // other operations (0: any length)
};

// The pair in which code writes a record with a payload of this length, or null.
const RecordPair* FindWritePair(uint32_t code, uint32_t length);
// A pair in which code reads a record, or null.
const RecordPair* FindReadPair(uint32_t code);
// The read command of a record, given its read or its write command (code itself when unpaired).
uint32_t RecordCode(uint32_t code);

// The key a read request or a written record selects.
uint64_t RequestKey(KeyFrom from, const std::vector<uint8_t>& payload, uint64_t fixedKey);

// Whether code takes a request payload of this length.
bool AcceptsRequestLength(const proto::CommandInfo& info, uint32_t length);
// Size of the reply payload the simulator sends for code when it has nothing
// better (a zero-filled record): the reply size of the operation whose request
// length matches, else the largest reply size of the code; 0 for status-only
// and list replies.
uint32_t DefaultReplySize(const proto::CommandInfo& info, uint32_t requestLength);

}  // namespace qel::sim
