// The device list and its file: counts and defaults when loading, protected
// passwords, one atomic save, failed saves, duplicate addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "demo_test_env.h"
#include "device_list.h"
#include "qel/protect.h"

namespace qel::demo {
namespace {

class DeviceList : public DemoFilesTest {
 protected:
  // Writes the given text as the config file, builds a manager on its path and loads it. A failed
  // load is reported with its error text but does not stop the test, and the list is returned
  // either way.
  std::unique_ptr<CDvrConnManager> Loaded(const std::string& ini) {
    WriteConfig(ini);
    auto list = std::make_unique<CDvrConnManager>(ConfigPath());
    std::string error;
    EXPECT_TRUE(list->LoadConfig(&error)) << error;
    return list;
  }
};

// Zero-pads the index to four digits inside the section name, e.g. 7 gives "[dvr0007]" and 256
// gives "[dvr0256]".
std::string Header(int i) {
  char head[16];
  std::snprintf(head, sizeof head, "[dvr%04d]", i);
  return head;
}

// A file with DvrCount = count and device sections (an address each) for
// the given indexes.
std::string CountFile(const std::string& count, const std::vector<int>& sections) {
  // The count is passed as text so that values an int cannot hold, such as "2147483648", can be
  // written as they stand.
  std::string text = "[Globe]\r\nDvrCount=" + count + "\r\n";
  for (int i : sections) {
    text += Header(i) + "\r\nip=10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\r\n";
  }
  return text;
}

// Returns the indexes 0 to n-1, e.g. 3 gives {0, 1, 2}.
std::vector<int> FirstSections(int n) {
  std::vector<int> all(n);
  for (int i = 0; i < n; ++i) all[i] = i;
  return all;
}

// One load scenario. An empty ini means no file is written, and count is the number of records the
// load must produce.
struct LoadCase {
  const char* name;
  std::string ini;
  int count;
  bool noted;  // the count was out of range
};

class DeviceListLoad : public DeviceList, public ::testing::WithParamInterface<LoadCase> {};

// A count in range gives that many records (missing sections as empty ones);
// a damaged one the device sections the file holds, never a list padded to
// the most it may hold. The next save writes exactly the records read.
TEST_P(DeviceListLoad, LoadsTheCountItMayAndSavesWhatItRead) {
  std::string note;
  // With no file written, the load runs on a missing file and must still succeed with an empty
  // list.
  if (!GetParam().ini.empty()) WriteConfig(GetParam().ini);
  CDvrConnManager list(ConfigPath());
  // No error text is requested here, only the note, which collects the warning about a damaged
  // count.
  ASSERT_TRUE(list.LoadConfig(nullptr, &note));
  EXPECT_EQ(list.Count(), GetParam().count);
  EXPECT_EQ(!note.empty(), GetParam().noted) << note;
  // The note must carry the out-of-range wording exactly when the case is marked, and be empty
  // otherwise.
  EXPECT_EQ(note.find("超出范围") != std::string::npos, GetParam().noted) << note;
  std::string error;
  ASSERT_TRUE(list.SaveConfig(&error)) << error;
  // The saved DvrCount must be the number of records read, not the number the file claimed.
  EXPECT_NE(ReadConfig().find("DvrCount=" + std::to_string(GetParam().count) + "\r\n"), std::string::npos);
  CDvrConnManager again(ConfigPath());
  note.clear();
  // The second load sees a count in range, so it must add no note: the save has repaired the
  // count.
  ASSERT_TRUE(again.LoadConfig(nullptr, &note));
  EXPECT_EQ(again.Count(), GetParam().count);
  EXPECT_EQ(note, "");
  for (int i = 0; i < again.Count(); ++i) EXPECT_EQ(FieldText(again.Device(i)->ip), FieldText(list.Device(i)->ip));
  if (GetParam().noted) {
    // For a damaged count no section at index Count() may remain, e.g. in JustOverAllThere the
    // count is 256 and "[dvr0256]" must be gone.
    EXPECT_EQ(ReadConfig().find(Header(again.Count())), std::string::npos) << "a device section past the count stayed";
  }
}

// Out-of-range counts yield the highest section index present plus one, so OverWithAGap ({0, 2})
// gives 3 with an empty record at 1. In-range Max keeps 256 records though only section 3 exists.
// The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Counts, DeviceListLoad,
    ::testing::Values(LoadCase{"NoFile", "", 0, false},
                      LoadCase{"NoGlobe", "[dvr0000]\r\nip=1.2.3.4\r\n", 0, false},
                      LoadCase{"Zero", CountFile("0", {0}), 0, false},
                      LoadCase{"Two", CountFile("2", {}), 2, false},
                      LoadCase{"Max", CountFile("256", {3}), kMaxDevices, false},
                      LoadCase{"JustOver", CountFile("257", {0, 1}), 2, true},
                      LoadCase{"JustOverAllThere", CountFile("257", FirstSections(257)), kMaxDevices, true},
                      LoadCase{"OverWithAGap", CountFile("300", {0, 2}), 3, true},
                      LoadCase{"Negative", CountFile("-5", {}), 0, true},
                      LoadCase{"NegativeWithDevices", CountFile("-5", {0}), 1, true},
                      LoadCase{"Huge", CountFile("2147483647", {0}), 1, true},
                      LoadCase{"TwoToThe31", CountFile("2147483648", {0, 1}), 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceList, MissingPortsTakeTheirDefaults) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.9\r\n");
  ASSERT_EQ(list->Count(), 1);
  const tagDVR_CONNINFO& d = *list->Device(0);
  // These are the values the loader must fill in when the section has no port keys.
  EXPECT_EQ(d.cmdport, 3721);
  EXPECT_EQ(d.sceneport, 3720);
  EXPECT_EQ(d.downport, 3722);
  EXPECT_EQ(d.audioport, 3720);
  EXPECT_EQ(d.chanNum, 0);
  // A freshly loaded record has no login handle.
  EXPECT_EQ(d.loginHandle, nullptr);
}

// Text fields are char[16], so 15 bytes of text fit beside the terminator: 20 ASCII bytes are cut
// to 15.
TEST_F(DeviceList, TextsAreCutToFifteenBytesWithoutSplittingACharacter) {
  auto list = Loaded(
      "[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=abcdefghijklmnopqrst\r\n"
      "passwd=ABCDEFGHIJKLMNOPQRST\r\nuser=\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\r\n");
  const tagDVR_CONNINFO& d = *list->Device(0);
  EXPECT_EQ(FieldText(d.name), "abcdefghijklmno");
  EXPECT_EQ(FieldText(d.passwd), "ABCDEFGHIJKLMNO");
  // The user value is 16 bytes of two-byte characters. Keeping 15 bytes would split the last
  // character, so the cut stops at 14.
  EXPECT_EQ(FieldText(d.user), "设备设备设备设");  // 14 bytes: the 8th character would need 16
}

TEST_F(DeviceList, APlainPasswordIsReadAndStoredProtected) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.9\r\npasswd=123456\r\n");
  // The plain password is flagged on load but kept in memory as plain text.
  EXPECT_TRUE(list->HadPlainPasswords());
  EXPECT_EQ(FieldText(list->Device(0)->passwd), "123456");
  std::string error;
  ASSERT_TRUE(list->SaveConfig(&error)) << error;
  const std::string file = ReadConfig();
  // The plain text must not appear anywhere in the saved file, only the protected form after the
  // marker.
  EXPECT_EQ(file.find("123456"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string("passwd=") + std::string(kProtectedMarker)), std::string::npos) << file;

  CDvrConnManager again(ConfigPath());
  ASSERT_TRUE(again.LoadConfig());
  // Reading the protected form gives back the same text and no longer counts as plain.
  EXPECT_FALSE(again.HadPlainPasswords());
  EXPECT_EQ(FieldText(again.Device(0)->passwd), "123456");
}

// Only a password that is there is plain text to protect: an empty or
// missing one must not make the demo rewrite config.ini at every start.
struct PasswordCase {
  const char* name;
  const char* line;
  bool plain;
};

class DeviceListPassword : public DeviceList, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(DeviceListPassword, IsPlainTextOnlyWhenThere) {
  // The second device has no password at all, so the result depends only on the line inserted into
  // the first section.
  auto list = Loaded(std::string("[Globe]\r\nDvrCount=2\r\n[dvr0000]\r\nip=10.0.0.1\r\n") + GetParam().line +
                     "[dvr0001]\r\nip=10.0.0.2\r\n");
  EXPECT_EQ(list->HadPlainPasswords(), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Passwords, DeviceListPassword,
                         ::testing::Values(PasswordCase{"Missing", "", false},
                                           PasswordCase{"Empty", "passwd=\r\n", false},
                                           PasswordCase{"Blanks", "passwd=  \t\r\n", false},
                                           PasswordCase{"EmptyQuotes", "passwd=\"\"\r\n", false},
                                           PasswordCase{"Plain", "passwd=1\r\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text field the file cannot hold (a line break in it) fails the save with
// its reason: the file and the list keep what they had, nothing is dropped.
struct FieldCase {
  const char* name;
  // A pointer to one of the record's 16-byte text members, so a single test covers name, ip and
  // user. The label is the wording the error must use for that field.
  char (tagDVR_CONNINFO::*field)[16];
  const char* label;
};

class DeviceListBadField : public DeviceList, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(DeviceListBadField, FailsTheSaveWithItsReason) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=front\r\nip=10.0.0.1\r\nuser=admin\r\n");
  const std::string before = ReadConfig();
  // Both a lone CR and a lone LF are tried. Each round copies the stored record again, so the
  // first failure must have left the list untouched.
  for (const char* bad : {"a\rb", "a\nb"}) {
    tagDVR_CONNINFO record = *list->Device(0);
    CopyField(record.*GetParam().field, bad);
    std::string error;
    EXPECT_FALSE(list->UpdateDevice(0, record, &error));
    // The reason names the device by the number 1 for index 0, then the field's label.
    EXPECT_NE(error.find(std::string("序号1的设备的") + GetParam().label), std::string::npos) << error;
    // The file must be byte for byte unchanged and all three fields must keep their loaded values.
    EXPECT_EQ(ReadConfig(), before);
    EXPECT_EQ(FieldText(list->Device(0)->name), "front");
    EXPECT_EQ(FieldText(list->Device(0)->ip), "10.0.0.1");
    EXPECT_EQ(FieldText(list->Device(0)->user), "admin");
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, DeviceListBadField,
                         ::testing::Values(FieldCase{"Name", &tagDVR_CONNINFO::name, "名称"},
                                           FieldCase{"Ip", &tagDVR_CONNINFO::ip, "IP地址"},
                                           FieldCase{"User", &tagDVR_CONNINFO::user, "用户名"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bare CR inside a value of the file is read into the field; saving then
// fails with the reason instead of dropping the field.
TEST_F(DeviceList, ABareCarriageReturnReadFromTheFileIsNotDropped) {
  // Lines end at CRLF, so the bare CR stays inside the name's value.
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=a\rb\r\nip=10.0.0.1\r\n");
  EXPECT_EQ(FieldText(list->Device(0)->name), "a\rb");
  const std::string before = ReadConfig();
  std::string error;
  EXPECT_FALSE(list->SaveConfig(&error));
  EXPECT_NE(error.find("名称"), std::string::npos) << error;
  tagDVR_CONNINFO added;
  CopyField(added.ip, "10.0.0.2");
  // Adding saves the whole list, so it fails on the existing bad name and the list does not grow.
  EXPECT_FALSE(list->AddDevice(added, &error));
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(ReadConfig(), before);
}

TEST_F(DeviceList, AFullListRefusesAnotherDevice) {
  // A count of 256 with no sections loads 256 empty records, filling the list.
  auto list = Loaded(CountFile(std::to_string(kMaxDevices), {}));
  tagDVR_CONNINFO added;
  CopyField(added.ip, "10.0.0.2");
  std::string error;
  EXPECT_FALSE(list->AddDevice(added, &error));
  EXPECT_EQ(error, "设备列表最多只能保存256个设备");
  EXPECT_EQ(list->Count(), kMaxDevices);
}

TEST_F(DeviceList, DeletingTheLastOfThreeLeavesNoStaleSection) {
  auto list = Loaded(
      "[Globe]\r\nDvrCount=3\r\n[dvr0000]\r\nip=10.0.0.1\r\n[dvr0001]\r\nip=10.0.0.2\r\n"
      "[dvr0002]\r\nip=10.0.0.3\r\n[other]\r\nkept=1\r\n");
  // Deleting saves the file at once.
  ASSERT_TRUE(list->DeleteDevice(2));
  const std::string file = ReadConfig();
  EXPECT_EQ(file.find("dvr0002"), std::string::npos) << file;
  EXPECT_NE(file.find("DvrCount=2"), std::string::npos) << file;
  // The unrelated section and its key survive the rewrite.
  EXPECT_NE(file.find("kept=1"), std::string::npos) << file;
  CDvrConnManager again(ConfigPath());
  ASSERT_TRUE(again.LoadConfig());
  ASSERT_EQ(again.Count(), 2);
  // The remaining records keep their order.
  EXPECT_EQ(FieldText(again.Device(1)->ip), "10.0.0.2");
}

TEST_F(DeviceList, AFailedSaveIsReportedAndTheListStaysAsItWas) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.1\r\n");
  const std::string before = ReadConfig();
  // A read-only file makes every save fail.
  ASSERT_EQ(chmod(ConfigPath().c_str(), 0444), 0);  // the read-only attribute
  tagDVR_CONNINFO added;
  CopyField(added.ip, "10.0.0.2");
  std::string error;
  // Both the add and the delete below fail with a reason, and the in-memory count stays at 1 after
  // each.
  EXPECT_FALSE(list->AddDevice(added, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(list->Count(), 1);
  EXPECT_FALSE(list->DeleteDevice(0, &error));
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(ReadConfig(), before);
}

TEST_F(DeviceList, AnAddressAnotherRecordHasIsRefused) {
  auto list = Loaded("[Globe]\r\nDvrCount=2\r\n[dvr0000]\r\nip=10.0.0.1\r\n[dvr0001]\r\nip=10.0.0.2\r\n");
  tagDVR_CONNINFO r;
  CopyField(r.ip, "10.0.0.2");
  EXPECT_FALSE(list->AddDevice(r));
  // Updating record 0 to record 1's address is a duplicate.
  EXPECT_FALSE(list->UpdateDevice(0, r));
  EXPECT_TRUE(list->UpdateDevice(1, r));  // a record keeps its own address
  CopyField(r.ip, "10.0.0.3");
  // A fresh address is accepted, growing the list to three.
  EXPECT_TRUE(list->AddDevice(r));
  EXPECT_EQ(list->Count(), 3);
}

}  // namespace
}  // namespace qel::demo
