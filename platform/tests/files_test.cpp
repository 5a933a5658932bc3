// Folder listings without following links, settings file locations, and the
// local IPv4 addresses.
#include "qel/files.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "qel/socket.h"
#include "temp_dir.h"

namespace qel {
namespace {

using test::TempDir;
using Kind = DirEntry::Kind;

TEST(Files, ListingReportsLinksWithoutFollowingThem) {
  TempDir dir;
  std::ofstream(dir / "a.qel") << "12345";
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "loop").c_str()), 0);  // a link back up
  ASSERT_EQ(symlink((dir / "a.qel").c_str(), (dir / "link.qel").c_str()), 0);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.path(), &entries));
  std::map<std::string, DirEntry> byName;
  for (const DirEntry& e : entries) byName[e.name] = e;
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["a.qel"].kind, Kind::File);
  EXPECT_EQ(byName["a.qel"].size, 5);
  EXPECT_GT(byName["a.qel"].modified, 0);
  EXPECT_EQ(byName["sub"].kind, Kind::Folder);
  EXPECT_EQ(byName["loop"].kind, Kind::Link);
  EXPECT_EQ(byName["link.qel"].kind, Kind::Link);
}

TEST(Files, MissingFolderIsReported) {
  std::vector<DirEntry> entries{DirEntry{}};
  std::string why;
  EXPECT_FALSE(ListDirectory("/nonexistent-qel-folder", &entries, &why));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(why.empty());
}

// The setting wins; then a file that already stands beside the program; else
// the user's settings folder, made private. A writable program folder (the
// build tree here, /usr/bin for root) is not enough to write there.
TEST(Files, SettingsFileFollowsTheSettingElseAnExistingOneElseTheUserFolder) {
  TempDir home;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  const std::string name = "settings-test-" + std::to_string(getpid()) + ".ini";
  setenv("QEL_TEST_SETTINGS", "/tmp/elsewhere.ini", 1);
  EXPECT_EQ(SettingsFilePath(name, "QEL_TEST_SETTINGS"), "/tmp/elsewhere.ini");
  unsetenv("QEL_TEST_SETTINGS");

  ASSERT_EQ(::access(ProgramDir().c_str(), W_OK), 0) << "the test program's folder should be writable";
  EXPECT_EQ(SettingsFilePath(name, "QEL_TEST_SETTINGS"), home.path() + "/qel/" + name);
  struct stat st {};
  ASSERT_EQ(::stat((home.path() + "/qel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string beside = ProgramDir() + name;
  std::ofstream(beside) << "[Globe]\r\n";
  EXPECT_EQ(SettingsFilePath(name, "QEL_TEST_SETTINGS"), beside);
  ::unlink(beside.c_str());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ProgramDir().back(), '/');
}

TEST(Files, UserConfigFolderFollowsXdg) {
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(UserConfigDir(), "/x/cfg/qel");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  const std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserConfigDir(), "/home/someone/.config/qel");
  setenv("HOME", saved.c_str(), 1);
}

TEST(LocalAddresses, IncludeLoopback) {
  const std::vector<uint32_t> all = LocalIPv4Addresses();
  EXPECT_NE(std::find(all.begin(), all.end(), htonl(INADDR_LOOPBACK)), all.end());
  const uint32_t one = LocalIPv4();
  if ((ntohl(one) >> 24) != 127) {
    EXPECT_NE(std::find(all.begin(), all.end(), one), all.end());
  }
}

}  // namespace
}  // namespace qel
