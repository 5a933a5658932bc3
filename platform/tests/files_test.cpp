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

// The file's bytes are on disk before the listing, because the unnamed ofstream made on the line
// below closes at the end of its statement; that is why a.qel reports the size 5 of "12345".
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
  // Exactly these four names, with no entries for . or .., since any extra name would grow the
  // map.
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["a.qel"].kind, Kind::File);
  EXPECT_EQ(byName["a.qel"].size, 5);
  EXPECT_GT(byName["a.qel"].modified, 0);
  EXPECT_EQ(byName["sub"].kind, Kind::Folder);
  EXPECT_EQ(byName["loop"].kind, Kind::Link);
  // link.qel points at a regular file, yet its kind is Link, so the kind comes from the link
  // itself and not from its target.
  EXPECT_EQ(byName["link.qel"].kind, Kind::Link);
}

// A walk of a tree: every entry once with its full path, a folder before its
// entries, the entries after a subfolder still visited when the walk comes
// back up, links neither entered nor followed.
TEST(Files, WalkVisitsEveryEntryOnceAndEntersFoldersOnlyWhenAsked) {
  TempDir dir;
  for (const char* sub : {"a", "a/b", "a/b/c", "d"}) ASSERT_EQ(mkdir((dir / sub).c_str(), 0700), 0);
  for (const char* f : {"1.qel", "a/2.qel", "a/b/3.qel", "a/b/c/4.qel", "d/5.qel", "d/6.qel"}) std::ofstream(dir / f) << "x";
  // A walk that followed this link back to the root would never end; the expected list has a/b/up
  // only as an entry, with nothing under it.
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "a/b/up").c_str()), 0);
  const struct {
    bool subfolders;
    std::vector<std::string> visited;
  } cases[] = {
      {true, {"1.qel", "a", "a/2.qel", "a/b", "a/b/3.qel", "a/b/c", "a/b/c/4.qel", "a/b/up", "d", "d/5.qel", "d/6.qel"}},
      {false, {"1.qel", "a", "d"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> visited;
    std::map<std::string, size_t> at;
    // The root already ends in a slash, yet each path must begin with the root and one slash, so
    // the walk does not double it when joining.
    ASSERT_TRUE(WalkFolder(dir.path() + "/", c.subfolders, [&](const std::string& path, const DirEntry& e) {
      EXPECT_EQ(path.compare(0, dir.path().size() + 1, dir.path() + "/"), 0) << path;
      const std::string rel = path.substr(dir.path().size() + 1);
      EXPECT_EQ(rel.substr(rel.rfind('/') + 1), e.name);
      // Each entry's position in the visit order, so that for a/b/3.qel the folder a/b can be
      // checked to have come earlier.
      at[rel] = visited.size();
      visited.push_back(rel);
      return true;
    }));
    // The order among siblings is not fixed, so only the sorted lists are compared; the
    // folder-first rule is checked below.
    std::vector<std::string> sorted = visited;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.visited) << "subfolders " << c.subfolders;
    for (const auto& [rel, index] : at) {
      const size_t slash = rel.rfind('/');
      // Top-level entries such as 1.qel have no slash and no folder to check.
      if (slash != std::string::npos) {
        EXPECT_LT(at[rel.substr(0, slash)], index) << rel << ": its folder first";
      }
    }
  }
}

TEST(Files, WalkEndsAtTheFirstRefusal) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) std::ofstream(dir / (std::to_string(i) + ".qel")) << "x";
  int visits = 0;
  // The callback refuses on the tenth visit, when visits becomes 10; the walk stops there and
  // still returns true, so a refusal is not a failure.
  EXPECT_TRUE(WalkFolder(dir.path(), true, [&](const std::string&, const DirEntry&) { return ++visits < 10; }));
  EXPECT_EQ(visits, 10);
  std::string why;
  // A regular file given as the root fails, and the reason names it.
  EXPECT_FALSE(WalkFolder(dir / "0.qel", true, [](const std::string&, const DirEntry&) { return true; }, &why));
  EXPECT_NE(why.find("0.qel"), std::string::npos) << why;
}

TEST(Files, MissingFolderIsReported) {
  // The vector starts with one entry, so its emptiness shows that a failed listing clears it.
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
  // The user folder is pointed at the temporary folder, so the real one is never touched.
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  // The process id keeps concurrent runs from finding each other's file beside the program.
  const std::string name = "settings-test-" + std::to_string(getpid()) + ".ini";
  setenv("QEL_TEST_SETTINGS", "/tmp/elsewhere.ini", 1);
  EXPECT_EQ(SettingsFilePath(name, "QEL_TEST_SETTINGS"), "/tmp/elsewhere.ini");
  unsetenv("QEL_TEST_SETTINGS");

  ASSERT_EQ(::access(ProgramDir().c_str(), W_OK), 0) << "the test program's folder should be writable";
  EXPECT_EQ(SettingsFilePath(name, "QEL_TEST_SETTINGS"), home.path() + "/qel/" + name);
  struct stat st {};
  ASSERT_EQ(::stat((home.path() + "/qel").c_str(), &st), 0);
  // The qel folder is made with owner-only permissions, 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // ProgramDir ends in a slash, as checked at the end, so the name is appended directly.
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
  // If HOME was unset, it is restored as an empty string.
  const std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserConfigDir(), "/home/someone/.config/qel");
  setenv("HOME", saved.c_str(), 1);
}

TEST(LocalAddresses, IncludeLoopback) {
  const std::vector<uint32_t> all = LocalIPv4Addresses();
  EXPECT_NE(std::find(all.begin(), all.end(), htonl(INADDR_LOOPBACK)), all.end());
  const uint32_t one = LocalIPv4();
  // A 127.x.x.x choice is loopback; only a non-loopback pick must appear in the list.
  if ((ntohl(one) >> 24) != 127) {
    EXPECT_NE(std::find(all.begin(), all.end(), one), all.end());
  }
}

}  // namespace
}  // namespace qel
