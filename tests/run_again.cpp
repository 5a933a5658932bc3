// Runs this test program again in a child process (tests/run_again.h).
#include "run_again.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qel::test {

namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// Forks and re-executes this binary on the tests matching filter, with passedFile in the child's
// environment under childEnv; returns the child's exit status, or -1 with the errno text in why.
int RunThisProgramAgain(const std::string& filter, const char* childEnv, const std::string& passedFile,
                        const std::function<std::string()>& prepare, std::string* why) {
  // The pipe carries prepare's skip reason from the child to the parent.
  int errPipe[2];
  if (::pipe(errPipe) != 0) {
    *why = Errno("pipe");
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(errPipe[0]);
    const std::string reason = prepare ? prepare() : std::string();
    // A non-empty reason skips the run: it goes down the pipe and the child exits with
    // kRunSkipped, never reaching exec.
    if (!reason.empty()) {
      (void)!::write(errPipe[1], reason.data(), reason.size());
      ::_exit(kRunSkipped);
    }
    ::close(errPipe[1]);
    ::setenv(childEnv, passedFile.c_str(), 1);
    const std::string arg = "--gtest_filter=" + filter;
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(arg.c_str()), nullptr};
    ::execv(self, argv);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  // The parent closed its write end, so reading ends at EOF once the child closes, execs or exits.
  char buf[512];
  ssize_t n;
  while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0) why->append(buf, static_cast<size_t>(n));
  ::close(errPipe[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    *why = Errno("fork");
    return -1;
  }
  // A child killed by a signal gives 128 plus its number, e.g. 137 for SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qel::test
