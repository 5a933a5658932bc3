// The device list and its file: counts and defaults when loading, protected
// passwords, one atomic save, failed saves, duplicate addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "demo_test_env.h"
#include "device_list.h"
#include "qel/protect.h"

namespace qel::demo {
namespace {

class DeviceList : public DemoFilesTest {
 protected:
  std::unique_ptr<CDvrConnManager> Loaded(const std::string& ini) {
    WriteConfig(ini);
    auto list = std::make_unique<CDvrConnManager>(ConfigPath());
    std::string error;
    EXPECT_TRUE(list->LoadConfig(&error)) << error;
    return list;
  }
};

struct LoadCase {
  const char* name;
  const char* ini;
  int count;
  bool noted;  // the count was out of range
};

class DeviceListLoad : public DeviceList, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DeviceListLoad, LoadsTheCountItMay) {
  std::string note;
  WriteConfig(GetParam().ini);
  CDvrConnManager list(ConfigPath());
  ASSERT_TRUE(list.LoadConfig(nullptr, &note));
  EXPECT_EQ(list.Count(), GetParam().count);
  EXPECT_EQ(!note.empty(), GetParam().noted) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DeviceListLoad,
    ::testing::Values(LoadCase{"NoFile", nullptr, 0, false}, LoadCase{"NoGlobe", "[dvr0000]\r\nip=1.2.3.4\r\n", 0, false},
                      LoadCase{"Zero", "[Globe]\r\nDvrCount=0\r\n", 0, false},
                      LoadCase{"Two", "[Globe]\r\nDvrCount=2\r\n", 2, false},
                      LoadCase{"Negative", "[Globe]\r\nDvrCount=-5\r\n", 0, true},
                      LoadCase{"Huge", "[Globe]\r\nDvrCount=2000000000\r\n", kMaxDevices, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceList, MissingPortsTakeTheirDefaults) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.9\r\n");
  ASSERT_EQ(list->Count(), 1);
  const tagDVR_CONNINFO& d = *list->Device(0);
  EXPECT_EQ(d.cmdport, 3721);
  EXPECT_EQ(d.sceneport, 3720);
  EXPECT_EQ(d.downport, 3722);
  EXPECT_EQ(d.audioport, 3720);
  EXPECT_EQ(d.chanNum, 0);
  EXPECT_EQ(d.loginHandle, nullptr);
}

TEST_F(DeviceList, TextsAreCutToFifteenBytesWithoutSplittingACharacter) {
  auto list = Loaded(
      "[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=abcdefghijklmnopqrst\r\n"
      "passwd=ABCDEFGHIJKLMNOPQRST\r\nuser=\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\xC9\xE8\xB1\xB8\r\n");
  const tagDVR_CONNINFO& d = *list->Device(0);
  EXPECT_EQ(FieldText(d.name), "abcdefghijklmno");
  EXPECT_EQ(FieldText(d.passwd), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(FieldText(d.user), "设备设备设备设");  // 14 bytes: the 8th character would need 16
}

TEST_F(DeviceList, APlainPasswordIsReadAndStoredProtected) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.9\r\npasswd=123456\r\n");
  EXPECT_TRUE(list->HadPlainPasswords());
  EXPECT_EQ(FieldText(list->Device(0)->passwd), "123456");
  std::string error;
  ASSERT_TRUE(list->SaveConfig(&error)) << error;
  const std::string file = ReadConfig();
  EXPECT_EQ(file.find("123456"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string("passwd=") + std::string(kProtectedMarker)), std::string::npos) << file;

  CDvrConnManager again(ConfigPath());
  ASSERT_TRUE(again.LoadConfig());
  EXPECT_FALSE(again.HadPlainPasswords());
  EXPECT_EQ(FieldText(again.Device(0)->passwd), "123456");
}

TEST_F(DeviceList, DeletingTheLastOfThreeLeavesNoStaleSection) {
  auto list = Loaded(
      "[Globe]\r\nDvrCount=3\r\n[dvr0000]\r\nip=10.0.0.1\r\n[dvr0001]\r\nip=10.0.0.2\r\n"
      "[dvr0002]\r\nip=10.0.0.3\r\n[other]\r\nkept=1\r\n");
  ASSERT_TRUE(list->DeleteDevice(2));
  const std::string file = ReadConfig();
  EXPECT_EQ(file.find("dvr0002"), std::string::npos) << file;
  EXPECT_NE(file.find("DvrCount=2"), std::string::npos) << file;
  EXPECT_NE(file.find("kept=1"), std::string::npos) << file;
  CDvrConnManager again(ConfigPath());
  ASSERT_TRUE(again.LoadConfig());
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(FieldText(again.Device(1)->ip), "10.0.0.2");
}

TEST_F(DeviceList, AFailedSaveIsReportedAndTheListStaysAsItWas) {
  auto list = Loaded("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nip=10.0.0.1\r\n");
  const std::string before = ReadConfig();
  ASSERT_EQ(chmod(ConfigPath().c_str(), 0444), 0);  // the read-only attribute
  tagDVR_CONNINFO added;
  CopyField(added.ip, "10.0.0.2");
  std::string error;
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
  EXPECT_FALSE(list->UpdateDevice(0, r));
  EXPECT_TRUE(list->UpdateDevice(1, r));  // a record keeps its own address
  CopyField(r.ip, "10.0.0.3");
  EXPECT_TRUE(list->AddDevice(r));
  EXPECT_EQ(list->Count(), 3);
}

}  // namespace
}  // namespace qel::demo
