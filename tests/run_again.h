// Runs this test program again in a child process, for the tests that need a
// process of their own: an environment a library reads when it loads, or a
// network namespace.
#pragma once
#include <functional>
#include <string>

namespace qel::test {

// The exit code of a run in which every test was skipped; also the code of a
// child whose preparation failed.
inline constexpr int kRunSkipped = 77;

// Forks; the child runs prepare (a non-empty result is the reason it cannot
// run: the child exits with kRunSkipped and the reason comes back in *why),
// sets childEnv to passedFile (the file the test there writes when it passed)
// and starts this program again with the GoogleTest filter. Returns the
// child's exit code, or -1 with *why when it could not be run or waited for.
int RunThisProgramAgain(const std::string& filter, const char* childEnv, const std::string& passedFile,
                        const std::function<std::string()>& prepare, std::string* why);

}  // namespace qel::test
