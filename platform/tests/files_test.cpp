// Folder listings without following links, settings file locations, and the
// local IPv4 addresses.
#include "qel/files.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

TEST(Files, SettingsFileFollowsTheSettingElseBesideTheProgram) {
  setenv("QEL_TEST_SETTINGS", "/tmp/elsewhere.ini", 1);
  EXPECT_EQ(SettingsFilePath("config.ini", "QEL_TEST_SETTINGS"), "/tmp/elsewhere.ini");
  unsetenv("QEL_TEST_SETTINGS");
  // The test program's folder is the build tree, which is writable.
  EXPECT_EQ(SettingsFilePath("config.ini", "QEL_TEST_SETTINGS"), ProgramDir() + "config.ini");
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
