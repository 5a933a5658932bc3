// Points the debug channel at a fresh temporary file for the life of a test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qel {

class DebugFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qel-debug-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = name;
    ::setenv("QEL_DEBUG_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QEL_DEBUG_FILE");
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string path_;
};

}  // namespace qel
