// INI documents: the lookup rules the settings readers rely on, GBK on disk,
// deletion, and saves that either replace the file whole or leave it alone.
#include "qel/ini.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fifo_deadline.h"
#include "temp_dir.h"

namespace qel {
namespace {

using test::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file as a user or an older program wrote it: LF and CR LF ends, blanks,
// comments, quotes, names in another case, a GBK value.
const std::string kFile =
    "; devices\n"
    "[Globe]\r\n"
    "DvrCount = 2\r\n"
    "\r\n"
    "[dvr0000]\n"
    "name=\xC2\xBC\xCF\xF1\xBB\xFA\n"  // 录像机
    "IP=192.168.1.20\n"
    "user=  \"admin\"  \n"
    "cmdport=3721abc\n"
    "neg=-5\n"
    "empty=\n"
    "long=0123456789abcdefghij\n"
    "cut=ab\xC2\xBC\xCF\xF1\n"  // ab录像
    "[DVR0001]\n"
    "name=second\n";

struct ReadCase {
  const char* section;
  const char* key;
  const char* def;
  size_t size;
  const char* want;
};

// The sample file written to a private folder and loaded.
template <class Case>
class SampleFile : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "config.ini", kFile);
    ASSERT_TRUE(ini.Load(dir_ / "config.ini"));
  }
  TempDir dir_;
  IniFile ini;
};

using IniRead = SampleFile<ReadCase>;

TEST_P(IniRead, FollowsTheReaderRules) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ini.GetString(c.section, c.key, c.def, c.size), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniRead,
    ::testing::Values(ReadCase{"Globe", "DvrCount", "", 260, "2"},            // blanks around '='
                      ReadCase{"globe", "dvrcount", "", 260, "2"},            // names ignore case
                      ReadCase{"dvr0001", "name", "", 260, "second"},         // section in another case
                      ReadCase{"dvr0000", "name", "", 260, "录像机"},           // GBK value
                      ReadCase{"dvr0000", "ip", "", 260, "192.168.1.20"},
                      ReadCase{"dvr0000", "user", "", 260, "admin"},          // quotes dropped
                      ReadCase{"dvr0000", "empty", "x", 260, ""},             // present but empty
                      ReadCase{"dvr0000", "passwd", "dflt", 260, "dflt"},     // missing key
                      ReadCase{"nosuch", "name", "dflt", 260, "dflt"},        // missing section
                      ReadCase{"dvr0000", "long", "", 16, "0123456789abcde"},  // cut to the buffer
                      ReadCase{"dvr0000", "cut", "", 6, "ab录"},               // never inside a character
                      ReadCase{"dvr0000", "cut", "", 5, "ab录"},
                      ReadCase{"dvr0000", "cut", "", 4, "ab"},
                      ReadCase{"dvr0000", "long", "", 1, ""}));

struct IntCase {
  const char* key;
  int def;
  int want;
};

using IniReadInt = SampleFile<IntCase>;

TEST_P(IniReadInt, TakesTheLeadingNumber) {
  const IntCase& c = GetParam();
  EXPECT_EQ(ini.GetInt("dvr0000", c.key, c.def), c.want);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniReadInt,
                         ::testing::Values(IntCase{"cmdport", 1, 3721},      // digits then letters
                                           IntCase{"neg", 1, -5},
                                           IntCase{"name", 7, 0},            // no number: 0, not the default
                                           IntCase{"empty", 7, 0},
                                           IntCase{"sceneport", 3720, 3720}));  // missing: the default

TEST(Ini, MissingFileIsAnEmptyDocumentAndSaveCreatesIt) {
  TempDir dir;
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "config.ini"));
  EXPECT_EQ(ini.GetInt("Globe", "DvrCount", 0), 0);
  ASSERT_TRUE(ini.WriteInt("Globe", "DvrCount", 1));
  ASSERT_TRUE(ini.WriteString("dvr0000", "name", "前门"));
  std::string why;
  ASSERT_TRUE(ini.Save(&why)) << why;
  EXPECT_EQ(ReadAll(dir / "config.ini"), "[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=\xC7\xB0\xC3\xC5\r\n");
}

TEST(Ini, DeletionAndRewriteLeaveNoStaleSections) {
  TempDir dir;
  WriteAll(dir / "config.ini", "[Globe]\nDvrCount=3\n[dvr0000]\nip=a\n[dvr0001]\nip=b\n[dvr0002]\nip=c\n[other]\nk=v\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "config.ini"));
  const int old = ini.GetInt("Globe", "DvrCount", 0);
  ini.DeleteSection("Globe");
  for (int i = 0; i < old; ++i) ini.DeleteSection("dvr000" + std::to_string(i));
  ini.WriteInt("Globe", "DvrCount", 2);
  ini.WriteString("dvr0000", "ip", "a");
  ini.WriteString("dvr0001", "ip", "c");
  ini.DeleteKey("other", "k");
  ini.DeleteKey("other", "missing");
  ini.DeleteSection("missing");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(dir / "config.ini"),
            "[other]\r\n[Globe]\r\nDvrCount=2\r\n[dvr0000]\r\nip=a\r\n[dvr0001]\r\nip=c\r\n");
}

TEST(Ini, KeepsLinesItCannotReadAndRefusesTextWithoutGbk) {
  TempDir dir;
  WriteAll(dir / "config.ini", "[a]\nbad=\x81\nk=v\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "config.ini"));
  EXPECT_EQ(ini.GetString("a", "bad", "d"), "d");
  EXPECT_FALSE(ini.WriteString("a", "k", "\xF0\x9F\x98\x80"));  // an emoji has no GBK form
  EXPECT_FALSE(ini.WriteString("a", "k", "two\nlines"));
  EXPECT_FALSE(ini.WriteString("a", "k=x", "v"));
  EXPECT_FALSE(ini.WriteString("", "k", "v"));
  EXPECT_EQ(ini.GetString("a", "k", ""), "v");
  ASSERT_TRUE(ini.WriteString("a", "k", "w"));
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(dir / "config.ini"), "[a]\r\nbad=\x81\r\nk=w\r\n");
}

// What a save writes reads back as it was written, before and after the file
// is loaded again.
struct WriteCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  bool written;
};

class IniWriteReadsBack : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteReadsBack, AsAReloadReadsIt) {
  const WriteCase& c = GetParam();
  TempDir dir;
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "config.ini"));
  ASSERT_TRUE(ini.WriteString("a", "before", "1"));
  EXPECT_EQ(ini.WriteString(c.section, c.key, c.value), c.written);
  ASSERT_TRUE(ini.WriteString("a", "after", "2"));
  std::string why;
  ASSERT_TRUE(ini.Save(&why)) << why;
  IniFile again;
  ASSERT_TRUE(again.Load(dir / "config.ini"));
  EXPECT_EQ(ini.GetString(c.section, c.key, "<none>"), again.GetString(c.section, c.key, "<none>"));
  EXPECT_EQ(ini.Serialize(), again.Serialize());
  for (const IniFile* doc : {&ini, &again}) {
    EXPECT_EQ(doc->GetString("a", "before", ""), "1");
    EXPECT_EQ(doc->GetString("a", "after", ""), "2");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniWriteReadsBack,
    ::testing::Values(WriteCase{"Plain", "a", "k", "v", true},
                      WriteCase{"BlanksAroundValue", "a", "k", "  v w \t", true},
                      WriteCase{"OnlyBlanks", "a", "k", " \t ", true},
                      WriteCase{"BlanksAroundNames", " b ", "\tk ", "v", true},
                      WriteCase{"GbkText", "设备", "名称", " 前门 ", true},
                      WriteCase{"Quoted", "a", "k", "\"q\"", true},
                      WriteCase{"CommentKey", "a", ";k", "v", false},
                      WriteCase{"CommentKeyAfterBlank", "a", " ;k", "v", false},
                      WriteCase{"CommentSectionIsAName", ";s", "k", "v", true},
                      WriteCase{"CarriageReturn", "a", "k", "x\ry", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys deleted and written again, sections deleted and added again: the
// document keeps its order and the blank line that ends a section.
TEST(Ini, RewrittenKeysKeepTheLayout) {
  TempDir dir;
  WriteAll(dir / "config.ini", "[a]\nk=1\nK=2\nm=3\n\n[b]\nx=1\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "config.ini"));
  EXPECT_EQ(ini.GetString("a", "k", ""), "1");  // the first of two
  ini.DeleteKey("A", "k");                      // deletes both
  EXPECT_EQ(ini.GetString("a", "k", "none"), "none");
  ASSERT_TRUE(ini.WriteString("a", "n", "4"));
  ASSERT_TRUE(ini.WriteString("a", "k", "5"));
  ini.DeleteSection("b");
  EXPECT_FALSE(ini.HasSection("b"));
  ASSERT_TRUE(ini.WriteString("b", "y", "2"));
  EXPECT_EQ(ini.Serialize(), "[a]\r\nm=3\r\nn=4\r\nk=5\r\n\r\n[b]\r\ny=2\r\n");
}

// config.ini as a symbolic link: the save replaces the target (a new file
// renamed over it) and the link stays a link.
struct LinkCase {
  const char* name;
  const char* link;    // config.ini points here (relative to the folder)
  const char* target;  // the file that gets the text
  bool exists;         // the target is there before the save
};

class IniSaveThroughLink : public ::testing::TestWithParam<LinkCase> {};

// Loads link (a symbolic link), where a/k reads as before, sets it to "new"
// and saves: the target then holds the new text and the link stays a link.
void SaveThroughLink(const std::string& link, const std::string& target, const char* before) {
  IniFile ini;
  ASSERT_TRUE(ini.Load(link));
  EXPECT_EQ(ini.GetString("a", "k", "none"), before);
  ASSERT_TRUE(ini.WriteString("a", "k", "new"));
  std::string why;
  ASSERT_TRUE(ini.Save(&why)) << why;
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link became a file";
  EXPECT_EQ(ReadAll(target), "[a]\r\nk=new\r\n");
}

TEST_P(IniSaveThroughLink, ReplacesTheTarget) {
  const LinkCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directories(dir / "links");
  const std::string target = dir / c.target;
  const std::string path = dir / "links/config.ini";
  if (c.exists) WriteAll(target, "[a]\nk=old\n");
  if (std::string(c.name) == "Chain") {
    ASSERT_EQ(symlink("../real/config.ini", (dir / "links/middle").c_str()), 0);
  }
  ASSERT_EQ(symlink(c.link, path.c_str()), 0);
  struct stat before {};
  if (c.exists) {
    ASSERT_EQ(stat(target.c_str(), &before), 0);
  }
  SaveThroughLink(path, target, c.exists ? "old" : "none");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  if (c.exists) {
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced whole";
  }
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    files += e.is_regular_file() && !e.is_symlink();
  }
  EXPECT_EQ(files, 1u) << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniSaveThroughLink,
    ::testing::Values(LinkCase{"Relative", "../real/config.ini", "real/config.ini", true},
                      LinkCase{"Chain", "middle", "real/config.ini", true},
                      LinkCase{"ToNothingYet", "../real/config.ini", "real/config.ini", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary file is made beside the target: with the link and its
// target on two file systems, one made beside the link could not be renamed
// over the target.
TEST(Ini, TargetOnAnotherFileSystem) {
  TempDir dir;
  char shm[] = "/dev/shm/qeltest.XXXXXX";
  struct stat here {}, there {};
  if (stat(dir.path().c_str(), &here) != 0 || mkdtemp(shm) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string target = std::string(shm) + "/config.ini";
  if (stat(shm, &there) != 0 || there.st_dev == here.st_dev) {
    std::filesystem::remove_all(shm);
    GTEST_SKIP() << "/dev/shm is on the same file system as " << dir.path();
  }
  WriteAll(target, "[a]\nk=old\n");
  ASSERT_EQ(symlink(target.c_str(), (dir / "config.ini").c_str()), 0);
  SaveThroughLink(dir / "config.ini", target, "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shm), {}), 1) << "a temporary file stayed";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
  std::filesystem::remove_all(shm);
}

TEST(Ini, AbsoluteLinkAndLinkLoop) {
  TempDir dir;
  const std::string target = dir / "target.ini";
  WriteAll(target, "[a]\nk=old\n");
  ASSERT_EQ(symlink(target.c_str(), (dir / "config.ini").c_str()), 0);
  SaveThroughLink(dir / "config.ini", target, "old");

  IniFile ini;
  std::string why;
  ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
  EXPECT_FALSE(ini.Load(dir / "loop1", &why));
  EXPECT_FALSE(ini.SaveAs(dir / "loop1", &why));
  EXPECT_NE(why.find("loop"), std::string::npos) << why;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop1"));
}

// Anything but a regular file as config.ini, directly or through a link:
// loading and saving refuse it, name it, never wait on it, and leave it as
// it was.
struct SpecialCase {
  const char* name;
  bool (*make)(const std::string& path);  // false: cannot be made here
};

class IniSpecialFile : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(IniSpecialFile, IsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "config.ini";
  if (!GetParam().make(path)) GTEST_SKIP() << "cannot make " << GetParam().name << " here (needs root)";
  const auto kind = std::filesystem::symlink_status(path).type();
  IniFile ini;
  std::string why;
  EXPECT_FALSE(test::WithinDeadline(path, "loading", [&] { return ini.Load(path, &why); }));
  EXPECT_NE(why.find(path + " is not a regular file"), std::string::npos) << why;
  ini.WriteString("a", "k", "v");
  EXPECT_FALSE(ini.Save(&why));
  EXPECT_NE(why.find(path + " is not a regular file"), std::string::npos) << why;
  EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "the save replaced it";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniSpecialFile,
    ::testing::Values(SpecialCase{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
                      SpecialCase{"Folder", [](const std::string& p) { return std::filesystem::create_directory(p); }},
                      SpecialCase{"LinkToDevice",
                                  [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; }},
                      // A node of its own, like /dev/null, that a save as root replaced with a file.
                      SpecialCase{"Device",
                                  [](const std::string& p) {
                                    return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  mode_t mode;
  bool saves;  // false: refused as read-only, the file and folder left as they were
};

class IniFileMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(IniFileMode, SaveKeepsTheModeOrRefusesAReadOnlyFile) {
  TempDir dir;
  const std::string path = dir / "config.ini";
  WriteAll(path, "[a]\nk=old\n");
  ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
  IniFile ini;
  ASSERT_TRUE(ini.Load(path));
  ini.WriteString("a", "k", "new");
  std::string why;
  EXPECT_EQ(ini.Save(&why), GetParam().saves) << why;
  if (!GetParam().saves) {
    EXPECT_NE(why.find("read-only"), std::string::npos) << why;
    EXPECT_EQ(ReadAll(path), "[a]\nk=old\n");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniFileMode,
                         ::testing::Values(ModeCase{0444, false}, ModeCase{0400, false}, ModeCase{0640, true},
                                           ModeCase{0600, true}));

// A save that fails half-way (the file size limit stops the write) leaves
// the old file whole and no temporary file behind.
TEST(Ini, FailedSaveKeepsTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir / "config.ini";
  const std::string old = "[a]\nk=old\n";
  WriteAll(path, old);
  IniFile ini;
  ASSERT_TRUE(ini.Load(path));
  ASSERT_TRUE(ini.WriteString("a", "k", std::string(8192, 'x')));

  struct sigaction ignore {}, was {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &was), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  const bool saved_ok = ini.Save(&why);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &was, nullptr);

  EXPECT_FALSE(saved_ok);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
}

TEST(Ini, UnwritableFolderIsReported) {
  IniFile ini;
  ASSERT_TRUE(ini.Load("/proc/qel-no-such/config.ini"));
  ini.WriteString("a", "k", "v");
  std::string why;
  EXPECT_FALSE(ini.Save(&why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qel
