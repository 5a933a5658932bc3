// A folder of the test's own for config.ini and the per-user key file.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::demo {

class DemoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qel-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("QEL_SECRET_KEY_FILE", (dir_ + "/secret.key").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(ConfigPath(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
    unsetenv("QEL_SECRET_KEY_FILE");
  }
  std::string ConfigPath() const { return dir_ + "/config.ini"; }
  // Writes config.ini (GBK bytes as given); null writes no file.
  void WriteConfig(const char* text) const {
    if (!text) return;
    std::ofstream(ConfigPath(), std::ios::binary) << text;
  }
  void WriteConfig(const std::string& text) const { WriteConfig(text.c_str()); }
  std::string ReadConfig() const {
    std::ifstream in(ConfigPath(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

}  // namespace qel::demo
