// Table-driven checks that every thin command export shares: the exact request
// it sends for a set of arguments, the device's status passed through, an
// unknown session handle, and argument checks that send nothing. The tests are
// defined once (command_cases.cpp); each family's test file instantiates them
// with its own table.
#pragma once
#include <functional>
#include <ostream>
#include <string>

#include "client_fixture.h"

namespace qel::client::testing {

// One call of an export with fixed arguments, and the request it must send.
struct CommandCase {
  std::string name;
  std::function<BOOL(DVR_USER_HANDLE)> call;
  uint32_t code;
  Bytes payload;
};
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandSends : public SessionTest, public ::testing::WithParamInterface<CommandCase> {};

// One call that the export must refuse with `error` before anything is sent.
struct RejectCase {
  std::string name;
  std::function<BOOL(DVR_USER_HANDLE)> call;
  DWORD error;
};
inline void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class CommandRejects : public SessionTest, public ::testing::WithParamInterface<RejectCase> {};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Bytes of a record.
template <class T>
Bytes BytesOf(const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes TextField(const std::string& text, size_t n) {
  Bytes b(n, 0);
  std::copy(text.begin(), text.begin() + std::min(text.size(), n), b.begin());
  return b;
}

// A handle no list knows.
inline DVR_USER_HANDLE UnknownHandle() { return reinterpret_cast<void*>(0x99); }

}  // namespace qel::client::testing
