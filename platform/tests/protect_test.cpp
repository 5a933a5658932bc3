// Protected secrets: round trip under the per-user key, the key file's mode,
// plain values, and values that another key or damage make unreadable.
#include "qel/protect.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fifo_deadline.h"
#include "qel/files.h"
#include "qel/ini.h"
#include "temp_dir.h"

namespace qel {
namespace {

using test::TempDir;
using Kind = RevealedSecret::Kind;

// Each test gets its own temp folder and points QEL_SECRET_KEY_FILE at a "key" path inside it. The
// first ProtectSecret creates that file. TearDown clears the variable so no later test inherits
// the path.
class Protect : public ::testing::Test {
 protected:
  void SetUp() override { UseKey(dir_ / "key"); }
  void TearDown() override { unsetenv("QEL_SECRET_KEY_FILE"); }
  // The third argument 1 overwrites any earlier value. Tests that call UseKey partway through rely
  // on the next ProtectSecret or RevealSecret call using the new path.
  static void UseKey(const std::string& path) { setenv("QEL_SECRET_KEY_FILE", path.c_str(), 1); }
  TempDir dir_;
};

// ProtectSecret returns an optional-like value and explains a failure through the string it is
// given. The key file must then exist with mode 0600 and hold exactly 32 bytes. The stored text
// must not contain the plain password anywhere.
TEST_F(Protect, RoundTripUnderAKeyFileOnlyTheUserReads) {
  std::string why;
  const auto stored = ProtectSecret("123456", &why);
  ASSERT_TRUE(stored) << why;
  EXPECT_TRUE(IsProtectedSecret(*stored));
  EXPECT_EQ(stored->find("123456"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "key").c_str(), &st), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permission bits, so
  // any extra bit also fails the comparison with 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const RevealedSecret back = RevealSecret(*stored);
  EXPECT_EQ(back.kind, Kind::Protected);
  EXPECT_EQ(back.text, "123456");
  // A fresh nonce each time: the same password never gives the same text.
  EXPECT_NE(*ProtectSecret("123456"), *stored);
  // The empty password must also survive the round trip, not come back as a failure.
  EXPECT_EQ(RevealSecret(*ProtectSecret("")).text, "");
}

TEST_F(Protect, PlainValueIsTakenAsItStands) {
  const RevealedSecret r = RevealSecret("hand-written");
  EXPECT_EQ(r.kind, Kind::Plain);
  EXPECT_EQ(r.text, "hand-written");
}

// A named change applied to a valid stored value. The name becomes the suffix of the test name
// through the lambda passed to the instantiation.
struct Damage {
  const char* name;
  std::string (*change)(const std::string& stored);
};

class ProtectUnreadable : public Protect, public ::testing::WithParamInterface<Damage> {};

// A damaged value of any length reads as empty with a line on the debug
// channel that does not show it; it never ends the program.
TEST_P(ProtectUnreadable, ReadsAsEmptyWithALogLine) {
  const auto stored = ProtectSecret("secret");
  ASSERT_TRUE(stored);
  const std::string damaged = GetParam().change(*stored);
  const std::string log = dir_ / "debug.log";
  setenv("QEL_DEBUG_FILE", log.c_str(), 1);
  const RevealedSecret r = RevealSecret(damaged);
  unsetenv("QEL_DEBUG_FILE");
  EXPECT_EQ(r.kind, Kind::Unreadable);
  EXPECT_EQ(r.text, "");
  std::ifstream in(log);
  const std::string lines(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(lines.find("cannot be read"), std::string::npos) << lines;
  // The check only runs when something follows the marker. For MarkerOnly the searched substring
  // would be empty, and find would match at position 0 and fail the test wrongly.
  if (damaged.size() > kProtectedMarker.size()) {
    EXPECT_EQ(lines.find(damaged.substr(kProtectedMarker.size())), std::string::npos) << lines;
  }
}

// Toggles the third character from the end between 'A' and 'B'. Base64 ends in at most two '='
// pads, so this position is always a data character. The result is still valid base64 but carries
// a changed byte.
std::string FlipLast(const std::string& s) {
  std::string d = s;
  d[d.size() - 3] = d[d.size() - 3] == 'A' ? 'B' : 'A';
  return d;
}

// A well-formed base64 box of n zero bytes: nonce and tag need 40.
template <size_t n>
std::string ZeroBox(const std::string&) {
  // Worked example for n = 23: 23 / 3 = 7 gives 28 'A's, and 23 % 3 = 2 appends "AAA=". The 32
  // characters decode to 23 zero bytes. For n = 40: 52 'A's plus "AA==".
  std::string value(kProtectedMarker);
  value.append(4 * (n / 3), 'A');
  value.append(n % 3 == 1 ? "AA==" : n % 3 == 2 ? "AAA=" : "");
  return value;
}

// The changed cases are a flipped byte, a cut to 20 characters, bad base64 and a bare marker. The
// zero boxes have sizes below, at and just above the 40 bytes that nonce and tag need. Even Box40
// and Box41, long enough to hold both, must read as Unreadable.
INSTANTIATE_TEST_SUITE_P(
    Protect, ProtectUnreadable,
    ::testing::Values(Damage{"ChangedByte", &FlipLast},
                      Damage{"Truncated", [](const std::string& s) { return s.substr(0, 20); }},
                      Damage{"NotBase64", [](const std::string&) { return std::string(kProtectedMarker) + "!!!"; }},
                      Damage{"MarkerOnly", [](const std::string&) { return std::string(kProtectedMarker); }},
                      Damage{"Box1", &ZeroBox<1>}, Damage{"Box23", &ZeroBox<23>}, Damage{"Box24", &ZeroBox<24>},
                      Damage{"Box30", &ZeroBox<30>}, Damage{"Box39", &ZeroBox<39>}, Damage{"Box40", &ZeroBox<40>},
                      Damage{"Box41", &ZeroBox<41>}),
    [](const auto& info) { return std::string(info.param.name); });

// The value is made under the first key. A fresh path plus one ProtectSecret call creates a second
// key, and the old value must then reveal as Unreadable with empty text.
TEST_F(Protect, AnotherUsersKeyCannotRead) {
  const auto stored = ProtectSecret("secret");
  ASSERT_TRUE(stored);
  UseKey(dir_ / "other-key");
  ASSERT_TRUE(ProtectSecret("x"));  // makes a second key
  const RevealedSecret r = RevealSecret(*stored);
  EXPECT_EQ(r.kind, Kind::Unreadable);
  EXPECT_EQ(r.text, "");
}

// A missing key file must make reveal fail without creating the file. A regular file holding the 9
// bytes "too short" must fail both reveal and protect, and protect must say why.
TEST_F(Protect, MissingOrWrongKeyFileReadsNothing) {
  const auto stored = ProtectSecret("secret");
  ASSERT_TRUE(stored);
  UseKey(dir_ / "missing");
  EXPECT_EQ(RevealSecret(*stored).kind, Kind::Unreadable);
  struct stat st {};
  EXPECT_NE(stat((dir_ / "missing").c_str(), &st), 0) << "reading must not make a key";
  std::ofstream(dir_ / "short") << "too short";
  UseKey(dir_ / "short");
  EXPECT_EQ(RevealSecret(*stored).kind, Kind::Unreadable);
  std::string why;
  EXPECT_FALSE(ProtectSecret("x", &why));
  EXPECT_NE(why.find("does not hold a key"), std::string::npos) << why;
}

// With QEL_SECRET_KEY_FILE unset, the key path comes from XDG_CONFIG_HOME plus "qel/secret.key".
// The qel folder that ProtectSecret creates must be private to the user (0700).
TEST_F(Protect, DefaultKeyLivesInTheUserConfigFolder) {
  unsetenv("QEL_SECRET_KEY_FILE");
  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  EXPECT_EQ(SecretKeyPath(), dir_ / "qel/secret.key");
  ASSERT_TRUE(ProtectSecret("x"));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "qel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  unsetenv("XDG_CONFIG_HOME");
}

// A key file of any other length than 32 bytes is refused with a message,
// never used in part: nothing is protected or revealed with it.
class ProtectKeyLength : public Protect, public ::testing::WithParamInterface<size_t> {};

// Reads back the real 32-byte key and cuts it or pads it with 'x' to the parameter length, then
// writes it to a new path. The error must name that path and the length, for example "31 bytes".
TEST_P(ProtectKeyLength, IsRefused) {
  const auto stored = ProtectSecret("secret");
  ASSERT_TRUE(stored);
  std::string key;
  {
    std::ifstream in(dir_ / "key", std::ios::binary);
    key.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(key.size(), 32u);
  key.resize(GetParam(), 'x');  // the right key, cut short or with more after it
  const std::string path = dir_ / "resized";
  std::ofstream(path, std::ios::binary) << key;
  UseKey(path);
  EXPECT_EQ(RevealSecret(*stored).kind, Kind::Unreadable);
  std::string why;
  EXPECT_FALSE(ProtectSecret("x", &why));
  EXPECT_NE(why.find(path + " does not hold a key"), std::string::npos) << why;
  EXPECT_NE(why.find(std::to_string(GetParam()) + " bytes"), std::string::npos) << why;
}

// The lengths are 0, one byte either side of 32, double the size, and a large 4096.
INSTANTIATE_TEST_SUITE_P(Protect, ProtectKeyLength, ::testing::Values(0, 31, 33, 64, 4096));

// A FIFO or a folder as the key file: refused at once, never waited on (the
// demo reads its passwords at start), and left as it was.
TEST_F(Protect, KeyFileThatIsNotAFileIsRefusedWithoutWaiting) {
  // The FIFO calls run through test::WithinDeadline, which is given the FIFO path and a label. The
  // folder calls are made directly.
  const auto stored = ProtectSecret("secret");
  ASSERT_TRUE(stored);
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  UseKey(fifo);
  EXPECT_EQ(test::WithinDeadline(fifo, "revealing", [&] { return RevealSecret(*stored).kind; }), Kind::Unreadable);
  std::string why;
  EXPECT_FALSE(test::WithinDeadline(fifo, "protecting", [&] { return ProtectSecret("x", &why).has_value(); }));
  EXPECT_NE(why.find(fifo + " is not a regular file"), std::string::npos) << why;
  const std::string folder = dir_ / "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  UseKey(folder);
  EXPECT_EQ(RevealSecret(*stored).kind, Kind::Unreadable);
  EXPECT_FALSE(ProtectSecret("x", &why));
  EXPECT_NE(why.find(folder + " is not a regular file"), std::string::npos) << why;
  struct stat st {};
  // lstat, not stat, checks the path itself. The FIFO must still be a FIFO, so refusing it did not
  // replace it with a key file.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

using test::TempDir;

// Same per-test key setup as Protect, but for secrets kept in an IniFile under a section and key.
class ProtectedIni : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QEL_SECRET_KEY_FILE", (dir_ / "key").c_str(), 1); }
  void TearDown() override { unsetenv("QEL_SECRET_KEY_FILE"); }
  // Reads config.ini as raw bytes so the test sees exactly what Save wrote.
  std::string ReadFile() {
    std::ifstream in(dir_ / "config.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir_;
};

// A hand-written plain password is read as it stands. Writing it back through WriteProtectedString
// and saving stores "passwd=" followed by the marker, with no plain text left. Reloading reveals
// it again.
TEST_F(ProtectedIni, PlainPasswordIsReadAndProtectedOnTheNextSave) {
  std::ofstream(dir_ / "config.ini") << "[dvr0000]\npasswd=123456\n";
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir_ / "config.ini"));
  const std::string password = GetProtectedString(ini, "dvr0000", "passwd");
  EXPECT_EQ(password, "123456");
  ASSERT_TRUE(WriteProtectedString(ini, "dvr0000", "passwd", password));
  ASSERT_TRUE(ini.Save());
  const std::string file = ReadFile();
  EXPECT_EQ(file.find("123456"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string("passwd=") + std::string(kProtectedMarker)), std::string::npos) << file;
  IniFile again;
  ASSERT_TRUE(again.Load(dir_ / "config.ini"));
  EXPECT_EQ(GetProtectedString(again, "dvr0000", "passwd"), "123456");
  // A limit of 4 yields three characters, so the limit counts one byte beyond the text.
  EXPECT_EQ(GetProtectedString(again, "dvr0000", "passwd", 4), "123") << "cut to the reader's buffer";
}

// config.ini does not exist yet, and Load is still expected to succeed. The multibyte value checks
// that non-ASCII bytes round-trip. After switching to a second key, the same in-memory value reads
// as empty.
TEST_F(ProtectedIni, ValueUnderAnotherKeyReadsAsEmpty) {
  IniFile ini;
  ASSERT_TRUE(ini.Load(dir_ / "config.ini"));
  ASSERT_TRUE(WriteProtectedString(ini, "dvr0000", "passwd", "前门123"));
  EXPECT_EQ(GetProtectedString(ini, "dvr0000", "passwd"), "前门123");
  setenv("QEL_SECRET_KEY_FILE", (dir_ / "other").c_str(), 1);
  ASSERT_TRUE(ProtectSecret("x"));  // another user's key
  EXPECT_EQ(GetProtectedString(ini, "dvr0000", "passwd"), "");
}

}  // namespace
}  // namespace qel
