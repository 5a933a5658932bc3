/*
 * Defines the parameterized checks once, and each INSTANTIATE table runs them for every row. A
 * sending row must produce exactly one request other than login and keep-alive, carrying the row's
 * code and payload. It must also pass a device status through as the last error and send nothing
 * for an unknown handle. A rejecting row must fail with its error and send nothing.
 */
#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

TEST_P(CommandSends, ExactRequest) {
  const CommandCase& c = GetParam();
  Fault accept;  // the device's own reply, with success whatever it thinks of the request
  accept.status = 0;
  sim_.Script(c.code, accept.Always());
  // Presetting 1234 shows that a success resets the last error to 0.
  QEL_DVR_SetLastError(1234);
  ASSERT_TRUE(c.call(user_)) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, c.code);
  EXPECT_EQ(sent[0].payload, c.payload);
}

TEST_P(CommandSends, DeviceStatusPassesThrough) {
  const CommandCase& c = GetParam();
  sim_.Script(c.code, Fault::Status(95).Always());
  EXPECT_FALSE(c.call(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
}

TEST_P(CommandSends, UnknownHandleSendsNothing) {
  EXPECT_FALSE(GetParam().call(UnknownHandle()));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());
}

TEST_P(CommandRejects, NothingSent) {
  const RejectCase& c = GetParam();
  QEL_DVR_SetLastError(0);
  EXPECT_FALSE(c.call(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), c.error);
  EXPECT_TRUE(CommandRequests().empty());
}

}  // namespace
}  // namespace qel::client::testing
