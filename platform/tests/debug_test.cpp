/*
 * These tests cover the debug printer's level and range filter, the debug channel that writes one
 * line per message to the file named by QEL_DEBUG_FILE, and the reports of guarded threads. The
 * filter cases call Enabled directly and touch no file. The channel and guarded-thread tests use
 * DebugFileTest, which gives each test a fresh temporary file and compares that file's whole
 * content. Each thread is joined before the file is read, so everything it wrote is already there.
 */
#include "qel/debug.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "debug_file.h"
#include "qel/sync.h"

namespace qel {
namespace {

struct FilterCase {
  int level;
  int range;
  int msgLevel;
  bool printed;
};

class DebugFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DebugFilter, FollowsLevelAndRange) {
  const FilterCase& c = GetParam();
  DebugPrinter p(c.level, c.range);
  EXPECT_EQ(p.Enabled(c.msgLevel), c.printed);
}

// Read together, the cases give these rules: level 0 prints nothing; range 0 passes only messages
// whose level equals the printer's level; any nonzero range passes levels 1 through the printer's
// level.
INSTANTIATE_TEST_SUITE_P(
    Debug, DebugFilter,
    ::testing::Values(FilterCase{0, 0, 1, false}, FilterCase{0, 1, 1, false},
                      FilterCase{0, 0, 0, false},  // level 0 prints nothing, not even level-0 messages
                      FilterCase{3, 0, 3, true}, FilterCase{3, 0, 1, false},
                      FilterCase{3, 0, 2, false}, FilterCase{3, 0, 4, false},
                      FilterCase{3, 1, 1, true}, FilterCase{3, 1, 2, true}, FilterCase{3, 1, 3, true},
                      FilterCase{3, 1, 4, false}, FilterCase{3, 7, 2, true},  // any nonzero range
                      FilterCase{5, 1, 5, true}, FilterCase{5, 1, 6, false},
                      FilterCase{1, 0, 1, true}, FilterCase{5, 0, 1, false}));

using DebugChannel = DebugFileTest;

// The printer starts fully quiet, so the first message is dropped. SetPara(3, 1) then passes
// levels 1 and 3 but not 4. SetPara(3, 0) passes only level 3.
TEST_F(DebugChannel, PrintsOnlyWhatPassesTheFilter) {
  DebugPrinter p(0, 0);
  p.Print(1, "hidden %d", 1);
  p.SetPara(3, 1);
  EXPECT_EQ(p.Level(), 3);
  EXPECT_EQ(p.Range(), 1);
  p.Print(1, "severe %d", 1);
  p.Print(3, "warning %s", "w");
  p.Print(4, "info");
  p.SetPara(3, 0);
  p.Print(1, "severe again");
  p.Print(3, "this=%d, Exception", -42);
  EXPECT_EQ(Contents(), "severe 1\nwarning w\nthis=-42, Exception\n");
}

// A newline is added only when the message lacks one, so an empty message still writes an empty
// line.
TEST_F(DebugChannel, OneLinePerMessage) {
  DebugOutput("with newline\n");
  DebugOutput("without");
  DebugOutput("");
  EXPECT_EQ(Contents(), "with newline\nwithout\n\n");
}

TEST_F(DebugChannel, CutsLongMessages) {
  DebugPrinter p(5, 1);
  // The 1000-character message comes out as its first 255 characters plus a newline.
  p.Print(2, "%s", std::string(1000, 'x').c_str());
  EXPECT_EQ(Contents(), std::string(255, 'x') + "\n");
}

// Text already in the file is kept, so the channel appends rather than truncates.
TEST_F(DebugChannel, AppendsToAnExistingFile) {
  { std::ofstream(path_) << "earlier\n"; }
  DebugOutput("later");
  EXPECT_EQ(Contents(), "earlier\nlater\n");
}

TEST_F(DebugChannel, LinesFromManyThreadsDoNotInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread writes its own letter at its own length (100 + 13 * t), so a line mixed from
      // two writes fails the letter or length check below.
      const std::string body(100 + t * 13, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) DebugOutput(body);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(Contents());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_FALSE(line.empty());
    const int t = line[0] - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(line, std::string(100 + t * 13, line[0]));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// The channel follows a change of QEL_DEBUG_FILE between messages: the second line goes only to
// the new file, and the first file keeps only its own line.
TEST_F(DebugChannel, FollowsAChangeOfFile) {
  DebugOutput("first");
  const std::string firstPath = path_;
  char name[] = "/tmp/qel-debug-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  path_ = name;
  ::setenv("QEL_DEBUG_FILE", name, 1);
  DebugOutput("second");
  EXPECT_EQ(Contents(), "second\n");
  path_ = firstPath;
  EXPECT_EQ(Contents(), "first\n");
  ::unlink(name);
}

TEST_F(DebugChannel, ReopensAFileRemovedMeanwhile) {
  DebugOutput("lost with the old file");
  // After the file is unlinked, the next message creates it again under the same path and holds
  // only the new line.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  DebugOutput("kept");
  EXPECT_EQ(Contents(), "kept\n");
}

using GuardedThread = DebugFileTest;

TEST_F(GuardedThread, ReportsAnEscapingExceptionAndEndsQuietly) {
  StartGuardedThread([] { throw std::runtime_error("boom"); }, "this=1234, Exception").join();
  StartGuardedThread([] { throw 42; }, "Player=7, Exception").join();
  EXPECT_EQ(Contents(), "this=1234, Exception\nPlayer=7, Exception\n");
}

TEST_F(GuardedThread, RunsTheBodyAndReportsNothingWithoutAnException) {
  int ran = 0;
  StartGuardedThread([&] { ran = 1; }, "this=1, Exception").join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(Contents(), "");
}

// The report goes through the given printer's filter, so the printer at level 0 drops it and only
// the level-1 printer's line appears.
TEST_F(GuardedThread, ReportsThroughAPrinterWithItsFilter) {
  DebugPrinter quiet(0, 0);
  DebugPrinter loud(1, 1);
  auto thrower = [] { throw std::logic_error("x"); };
  StartGuardedThread(thrower, "quiet=1, Exception", quiet, 1).join();
  StartGuardedThread(thrower, "loud=2, Exception", loud, 1).join();
  EXPECT_EQ(Contents(), "loud=2, Exception\n");
}

}  // namespace
}  // namespace qel
