// The program QELDemo as a user starts it: its options, and a start without a
// display, which must say so and end rather than run unseen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDeadlineMs = 30000;

struct Outcome {
  bool ended = false;  // false: still running at the deadline (then killed)
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the program with the environment of the test minus `unset`, and waits
// for its end until the deadline.
Outcome RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& unset) {
  Outcome o;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const std::string& name : unset) drop = drop || entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!drop) env.push_back(entry);
  }
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QEL_DEMO_PROGRAM;
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return o;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return o;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  char buf[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;  // the program (and anything it started) closed its output
    o.output.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int raw = 0;
  if (::waitpid(pid, &raw, WNOHANG) == 0) {
    // Still running: closed output or not, wait out the rest of the deadline.
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &raw, WNOHANG) == 0) {
      ::usleep(10000);
    }
    if (::waitpid(pid, &raw, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return o;
    }
  }
  o.ended = true;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return o;
}

const std::vector<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class DemoCli : public ::testing::TestWithParam<CliCase> {};

// Without a display and without QT_QPA_PLATFORM, as in a plain terminal of a
// server: the program answers its options and refuses to start unseen.
TEST_P(DemoCli, AnswersWithoutADisplay) {
  const CliCase& c = GetParam();
  const Outcome o = RunProgram(c.args, kNoDisplay);
  ASSERT_TRUE(o.ended) << "QELDemo still ran after " << kDeadlineMs << " ms; it said: " << o.output;
  EXPECT_EQ(o.status, c.status) << o.output;
  EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoCli,
    ::testing::Values(CliCase{"NoDisplay", {}, 1, "no display to show the window on: neither DISPLAY"},
                      CliCase{"Help", {"--help"}, 0, "usage: QELDemo"},
                      CliCase{"HelpNamesTheDeviceList", {"--help"}, 0, "QEL_DEMO_CONFIG"},
                      CliCase{"UnknownArgument", {"--bogus"}, 2, "unexpected argument --bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
