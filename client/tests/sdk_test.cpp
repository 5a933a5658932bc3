// Kit start and stop, the last error, settings, notifications registration and
// the version texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "QELAssist.h"
#include "QELClient.h"
#include "qel/text.h"
#include "qel/window.h"

namespace {

// A first stop before any start fails with DVR_ERR_NOT_INIT. A second start while started fails
// with DVR_ERR_REINIT. The final start and stop show that the kit can be started again after a
// stop.
TEST(SdkLifecycle, StartStopAndTheirErrors) {
  EXPECT_FALSE(QEL_DVR_DeInitSDK());
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_NOT_INIT);

  ASSERT_TRUE(QEL_DVR_InitSDK());
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_FALSE(QEL_DVR_InitSDK());
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_REINIT);

  // No alarm listener runs: success, with the listener's "not running" left behind.
  EXPECT_TRUE(QEL_DVR_DeInitSDK());
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_LISTEN_OFF);

  ASSERT_TRUE(QEL_DVR_InitSDK());
  EXPECT_TRUE(QEL_DVR_DeInitSDK());
}

// Login checks that the kit is started before it uses any of its arguments, so port 1 and the
// dummy credentials never matter here.
TEST(SdkLifecycle, LoginNeedsAStartedKit) {
  EXPECT_EQ(QEL_DVR_Login("127.0.0.1", 1, "a", "b", nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_NOT_INIT);
}

// Each handle-taking export reports a miss in its own way: Logout and RestoreConfig return FALSE
// with DVR_ERR_USER_HANDLE, GetSessionID returns -2 and GetObjectIP returns null.
TEST(SdkLifecycle, HandleExportsBeforeStartFailCleanly) {
  // The lists and their lock exist from load on, so a lookup simply misses.
  void* bogus = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(QEL_DVR_Logout(bogus));
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_USER_HANDLE);
  EXPECT_FALSE(QEL_DVR_RestoreConfig(bogus));
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_USER_HANDLE);
  EXPECT_EQ(QEL_DVR_GetSessionID(bogus), -2);
  EXPECT_EQ(QEL_DVR_GetObjectIP(bogus), nullptr);
}

// A fresh thread reads 0 even after this thread set 4242, so the value lives in each thread on its
// own.
TEST(SdkLastError, IsPerThreadAndStartsAtZero) {
  QEL_DVR_SetLastError(4242);
  EXPECT_EQ(QEL_DVR_GetLastError(), 4242u);
  DWORD seen = 1;
  std::thread([&] { seen = QEL_DVR_GetLastError(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_TRUE(QEL_DVR_SetLastError(0));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
}

// One row of the connect-time table: the time-out in milliseconds, the retry count and whether the
// pair should be accepted.
struct ConnectTimeCase {
  DWORD timeoutMs;
  DWORD retries;
  bool accepted;
};

// gtest calls this to print the row when a case fails, so the output shows the row's numbers.
void PrintTo(const ConnectTimeCase& c, std::ostream* os) {
  *os << c.timeoutMs << " ms, " << c.retries << " retries";
}

class SdkConnectTime : public ::testing::TestWithParam<ConnectTimeCase> {};

TEST_P(SdkConnectTime, AcceptsOnlyTheRanges) {
  const ConnectTimeCase c = GetParam();
  // The 77 set here lets the test tell a real reset to 0 on success apart from a value left over
  // from earlier.
  QEL_DVR_SetLastError(77);
  EXPECT_EQ(QEL_DVR_SetConnectTime(c.timeoutMs, c.retries), c.accepted ? TRUE : FALSE);
  EXPECT_EQ(QEL_DVR_GetLastError(), c.accepted ? 0u : static_cast<DWORD>(DVR_ERR_PARAM_RANGE));
  // The setting is process-wide, so each case puts back 5000 ms and 0 retries for the tests that
  // run after it.
  QEL_DVR_SetConnectTime(5000, 0);
}

// The rows bracket both ranges: a time-out of 299 or 60001 is refused and 300 or 60000 is
// accepted; 5 retries pass and 6 do not.
INSTANTIATE_TEST_SUITE_P(Table, SdkConnectTime,
                         ::testing::Values(ConnectTimeCase{299, 0, false}, ConnectTimeCase{300, 5, true},
                                           ConnectTimeCase{60000, 6, false},
                                           ConnectTimeCase{60000, 0, true},
                                           ConnectTimeCase{60001, 0, false},
                                           ConnectTimeCase{5000, 0, true}),
                         [](const auto& info) {
                           // Each name is built from the row's numbers, for example
                           // "300ms5Retries", and is unique because no two rows share both
                           // numbers.
                           return std::to_string(info.param.timeoutMs) + "ms" +
                                  std::to_string(info.param.retries) + "Retries";
                         });

// A live window registers. The same handle is refused with DVR_ERR_WND_HANDLE once its window is
// destroyed. A null window with message 0 is accepted.
TEST(SdkNotify, RegistrationChecksTheWindow) {
  qel::HeadlessWindow w(100, 100);
  EXPECT_TRUE(QEL_DVR_RegistMessage(w.hwnd(), 2024));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  const HWND gone = w.hwnd();
  w.Destroy();
  EXPECT_FALSE(QEL_DVR_RegistMessage(gone, 2024));
  EXPECT_EQ(QEL_DVR_GetLastError(), DVR_ERR_WND_HANDLE);
  EXPECT_TRUE(QEL_DVR_RegistMessage(nullptr, 0));
}

// The call returns the level it was given and leaves the last error untouched. The final lines put
// back level 1 and error 0 for later tests.
TEST(SdkSettings, DebugParaReturnsTheLevelAndKeepsTheError) {
  QEL_DVR_SetLastError(55);
  EXPECT_EQ(QEL_DVR_SetDebugPara(3, 1), 3);
  EXPECT_EQ(QEL_DVR_GetLastError(), 55u);
  QEL_DVR_SetDebugPara(1, 0);
  QEL_DVR_SetLastError(0);
}

TEST(SdkVersion, NumbersAndTexts) {
  EXPECT_EQ(QEL_DVR_GetSDKVersion(), 0x0101007Bu);
  EXPECT_EQ(QEL_DVR_GetSDKPubishName(), QEL_ASSIST_GetVersion());
  EXPECT_STREQ(QEL_DVR_GetSDKPubishName(), "SDK_DVS_KM_TQ_52C0_V1.00B07D04");
  // Only the low 11 bits of the support mask may be set.
  EXPECT_EQ(QEL_DVR_IsSupport() & ~0x7FFu, 0u);
}

// Only text ended by '\n' becomes a line, and two newlines in a row give an empty line. For
// example "a\n\nb" yields {"a", ""}, and the "b" with no newline after it is dropped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

TEST(SdkVersion, ReleaseNotesHaveTheirForm) {
  const std::string gbk = QEL_DVR_GetSDKUpdateInfos();
  // 2127 characters plus the terminator make 2128 bytes.
  EXPECT_EQ(gbk.size() + 1, 2128u);  // with its terminator
  EXPECT_EQ(gbk.find('\r'), std::string::npos);
  const std::vector<std::string> lines = SplitLines(gbk);
  ASSERT_EQ(lines.size(), 93u);
  // The text ends with the last block's item and then its empty separator line.
  EXPECT_EQ(gbk.substr(gbk.size() - 2), "\n\n");

  const auto utf8 = qel::GbkToUtf8(gbk);
  ASSERT_TRUE(utf8.has_value());
  const std::vector<std::string> u = SplitLines(*utf8);
  EXPECT_EQ(u[0], "Build 100");
  EXPECT_EQ(u[1], "1.完成各模块基本框架,实现大部分常用网络交互命令");
  EXPECT_EQ(u[2], "2.实现现场预览.远程回放等基本功能");

  // Block headings in rising order with their item counts; blocks are separated
  // by one empty line except between builds 117 and 118.
  const int counts[] = {2, 5, 3, 2, 3, 3, 1, 1, 3, 1, 1, 3, 3, 2, 2, 1, 1, 2, 1, 2, 1, 1, 1, 1};
  size_t i = 0;
  for (int b = 100; b <= 123; ++b) {
    ASSERT_LT(i, u.size());
    EXPECT_EQ(u[i], "Build " + std::to_string(b));
    ++i;
    for (int k = 1; k <= counts[b - 100]; ++k, ++i) {
      // rfind with position 0 only matches at the start, so this checks that item k begins with
      // "k.".
      EXPECT_EQ(u[i].rfind(std::to_string(k) + ".", 0), 0u) << u[i];
    }
    if (b != 117) {
      EXPECT_EQ(u[i], "");
      ++i;
    }
  }
  // Every line has been used, so no block follows build 123.
  EXPECT_EQ(i, u.size());
}

}  // namespace
