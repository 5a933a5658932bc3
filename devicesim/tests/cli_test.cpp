// The program qel-devicesim as a user starts it: what it answers to its
// arguments, and why it stops when a port is taken.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qel/socket.h"

namespace {

// The status stays -1 when popen fails or the program ends without a normal exit, such as on a
// signal, so it never matches the 0, 1 or 2 that the cases expect.
struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the program through the shell and returns its exit status with everything it printed. The
// path is quoted, but args are left bare so the shell splits them into separate arguments. stderr
// is sent into stdout, so the error messages are captured too.
Outcome RunProgram(const std::string& args) {
  Outcome o;
  const std::string command = std::string("'") + QEL_DEVICESIM_PROGRAM + "' " + args + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return o;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
  // pclose waits for the child to end. The loop above has already read to end of file, so no
  // output is lost.
  const int raw = ::pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// One command line: the test name, the arguments, the exit status expected, and a text that must
// appear somewhere in the output.
struct CliCase {
  const char* name;
  const char* args;
  int status;
  const char* says;
};
// Lets gtest print a case by its name and not by its raw fields.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class DevicesimCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(DevicesimCli, AnswersItsArguments) {
  const CliCase& c = GetParam();
  const Outcome o = RunProgram(c.args);
  EXPECT_EQ(o.status, c.status) << o.output;
  EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevicesimCli,
    ::testing::Values(CliCase{"Version", "--version", 0, "qel-devicesim 1."},
                      CliCase{"Help", "--help", 0, "usage: qel-devicesim"},
                      CliCase{"UnknownOption", "--bogus", 2, "unknown option --bogus"},
                      CliCase{"MissingValue", "--port", 2, "--port needs a value"},
                      CliCase{"PortTooLarge", "--port 65536", 2, "bad value for --port"},
                      CliCase{"ShortAddress", "--bind 1.2.3", 2, "bad value for --bind: 1.2.3"},
                      CliCase{"HostName", "--bind localhost", 2, "bad value for --bind"},
                      CliCase{"AlarmWithoutPort", "--alarm-to 127.0.0.1", 2, "bad value for --alarm-to: 127.0.0.1"},
                      CliCase{"AlarmPortZero", "--alarm-to 127.0.0.1:0", 2, "bad value for --alarm-to"},
                      CliCase{"AlarmPeriodZero", "--alarm-period 0", 2, "bad value for --alarm-period: 0"},
                      CliCase{"NoChannels", "--channels 0", 2, "bad value for --channels: 0"},
                      CliCase{"TooManyChannels", "--channels=33", 2, "bad value for --channels"},
                      CliCase{"StrayArgument", "extra", 2, "unexpected argument extra"},
                      CliCase{"SamePortTwice", "--port 40000 --talk-port=40000", 2,
                              "--port and --talk-port both name port 40000"},
                      CliCase{"DefaultPortGivenAgain", "--data-port 3721", 2,
                              "--port and --data-port both name port 3721"}),
    [](const auto& info) { return std::string(info.param.name); });

// A listener held on a loopback port makes the program's command port taken. The program's other
// ports are 0, so only the command port clashes. Exit status 1 here differs from the 2 that bad
// arguments give.
TEST(DevicesimCliPorts, TakenPortIsNamedWithTheReason) {
  qel::Socket held = qel::TcpListen(0x0100007F, 0);  // 127.0.0.1, any port
  ASSERT_TRUE(held.valid());
  const std::string port = std::to_string(qel::LocalPort(held));
  const Outcome o = RunProgram("--quiet --port " + port + " --data-port 0 --playback-port 0 --upgrade-port 0");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("command port " + port + ": the port is taken"), std::string::npos) << o.output;
}

}  // namespace
