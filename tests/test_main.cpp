// The settings every test program of the kit needs, made by the program itself
// so that it runs alone as well as under CTest: the cipher key of the tests and
// Qt's off-screen platform. A setting already in the environment is kept.
//
// Also the programs' main: a run in which every test was skipped and none
// passed or failed exits with kSkippedExitCode, which CTest reports as skipped
// (cmake/QELListTestSuites.cmake); any failure still fails the run.
#include <alloca.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

namespace {

// The same settings CTest gives through the environment (cmake/QELTestSuites.cmake).
constexpr const char* kSettings[] = {QEL_TEST_KEY_SETTING, QEL_TEST_QPA_SETTING};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

bool Has(char** env, const char* setting) {
  const size_t nameLength = std::strchr(setting, '=') - setting + 1;
  for (char** e = env; *e != nullptr; ++e) {
    if (std::strncmp(*e, setting, nameLength) == 0) return true;
  }
  return false;
}

// The cipher library reads its key while it is loaded, before any constructor
// or main of the program runs; only the program's pre-initialisation functions
// come earlier, and the environment cannot be changed for the libraries from
// there. So a program without the settings starts itself again with them, before
// any library has been initialised.
void StartWithTestSettings(int, char** argv, char** env) {
  size_t count = 0;
  while (env[count] != nullptr) ++count;
  auto** full = static_cast<char**>(alloca((count + kSettingCount + 1) * sizeof(char*)));
  std::memcpy(full, env, count * sizeof(char*));
  size_t added = 0;
  for (const char* setting : kSettings) {
    if (!Has(env, setting)) full[count + added++] = const_cast<char*>(setting);
  }
  if (added == 0) return;
  full[count + added] = nullptr;
  ::execve("/proc/self/exe", argv, full);
  // Not restarted: the tests run with the environment as it is.
}

__attribute__((section(".preinit_array"), used)) void (*const kStartWithTestSettings)(int, char**, char**) =
    StartWithTestSettings;

}  // namespace

// The exit code CTest takes for "skipped" (SKIP_RETURN_CODE).
constexpr int kSkippedExitCode = 77;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return kSkippedExitCode;
  return result;
}
