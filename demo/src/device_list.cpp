// The device list and "config.ini".
//
// The file is the Windows private-profile form in GBK: section "Globe" with
// "DvrCount", then one section "dvr%04d" per device with its name, address,
// user, password and four ports. The password is kept protected (only this
// user on this machine reads it back); a plain value written by hand is read
// as it stands and protected by the next save. The whole file is rewritten in
// one atomic save, so a failed save leaves the previous file whole.
#include "device_list.h"

#include <cstdio>
#include <cstring>

#include "qel/files.h"
#include "qel/ini.h"
#include "qel/protect.h"
#include "qel/text.h"

namespace qel::demo {

namespace {

constexpr const char* kGlobe = "Globe";
constexpr const char* kCount = "DvrCount";

std::string SectionName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "dvr%04d", i);
  return name;
}

CDvrConnManager* g_instance = nullptr;

}  // namespace

void CopyField(char* field, size_t size, const std::string& text) {
  const std::optional<std::string> gbk = Utf8ToGbk(text);
  CopyFixedGbk(field, size, gbk ? *gbk : std::string());
}

std::string FieldText(const char* field, size_t size) {
  const std::string_view gbk(field, strnlen(field, size));
  std::optional<std::string> text = GbkToUtf8(gbk);
  if (!text && !gbk.empty()) text = GbkToUtf8(gbk.substr(0, gbk.size() - 1));
  return text.value_or("");
}

CDvrConnManager* CDvrConnManager::GetInstance() {
  if (!g_instance) g_instance = new CDvrConnManager(SettingsFilePath("config.ini", "QEL_DEMO_CONFIG"));
  return g_instance;
}

void CDvrConnManager::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

CDvrConnManager::CDvrConnManager(std::string path) : path_(std::move(path)) {}
CDvrConnManager::~CDvrConnManager() = default;

bool CDvrConnManager::LoadConfig(std::string* error, std::string* note) {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  devices_.clear();
  plainPasswords_ = false;
  const int stated = ini.GetInt(kGlobe, kCount, 0);
  int count = stated;
  if (stated < 0 || stated > kMaxDevices) {
    // A damaged count: the device sections the file holds, up to the last
    // one present (gaps stay as empty records), so that the next save writes
    // the devices read, not a list padded to the most it may hold.
    count = 0;
    for (int i = kMaxDevices; i > 0 && count == 0; --i) {
      if (ini.HasSection(SectionName(i - 1))) count = i;
    }
    if (note) {
      *note = "DvrCount=" + std::to_string(stated) + "超出范围0到" + std::to_string(kMaxDevices) + ",读取了文件中的" +
              std::to_string(count) + "个设备";
    }
  }
  for (int i = 0; i < count; ++i) {
    const std::string s = SectionName(i);
    auto d = std::make_unique<tagDVR_CONNINFO>();
    CopyField(d->name, ini.GetString(s, "name", ""));
    CopyField(d->ip, ini.GetString(s, "ip", ""));
    CopyField(d->user, ini.GetString(s, "user", ""));
    // Only a password that is there can be plain text: an empty one (or none)
    // gives nothing to protect and no reason to rewrite the file.
    const std::string stored = ini.GetString(s, "passwd", "");
    if (!stored.empty() && !IsProtectedSecret(stored)) plainPasswords_ = true;
    CopyField(d->passwd, GetProtectedString(ini, s, "passwd"));
    d->cmdport = static_cast<uint16_t>(ini.GetInt(s, "cmdport", kDefaultCmdPort));
    d->sceneport = static_cast<uint16_t>(ini.GetInt(s, "sceneport", kDefaultScenePort));
    d->downport = static_cast<uint16_t>(ini.GetInt(s, "downport", kDefaultDownPort));
    d->audioport = static_cast<uint16_t>(ini.GetInt(s, "audioport", kDefaultAudioPort));
    devices_.push_back(std::move(d));
  }
  return true;
}

bool CDvrConnManager::SaveConfig(std::string* error) const {
  IniFile ini;
  if (!ini.Load(path_, error)) return false;
  const int old = ini.GetInt(kGlobe, kCount, 0);
  ini.DeleteSection(kGlobe);
  // The old device sections. Under a damaged count (out of range, as 2^31
  // wrapped to a negative number) those the file holds: every one a list may
  // have, then those that follow without a gap.
  const bool damaged = old < 0 || old > kMaxDevices;
  for (int i = 0; damaged || i < old; ++i) {
    if (i >= kMaxDevices && !ini.HasSection(SectionName(i))) break;
    ini.DeleteSection(SectionName(i));
  }
  ini.WriteInt(kGlobe, kCount, Count());
  for (int i = 0; i < Count(); ++i) {
    const tagDVR_CONNINFO& d = *devices_[i];
    const std::string s = SectionName(i);
    // A text the file cannot hold (a line break in it) fails the save: the
    // file keeps the old list rather than losing the field.
    const struct {
      const char* key;
      const char* label;
      std::string text;
    } texts[] = {
        {"name", "名称", FieldText(d.name)}, {"ip", "IP地址", FieldText(d.ip)}, {"user", "用户名", FieldText(d.user)}};
    for (const auto& t : texts) {
      if (!ini.WriteString(s, t.key, t.text)) {
        if (error) *error = "序号" + std::to_string(i + 1) + "的设备的" + t.label + "含有回车或换行符,无法写入文件";
        return false;
      }
    }
    if (!WriteProtectedString(ini, s, "passwd", FieldText(d.passwd), error)) return false;
    ini.WriteInt(s, "cmdport", d.cmdport);
    ini.WriteInt(s, "sceneport", d.sceneport);
    ini.WriteInt(s, "downport", d.downport);
    ini.WriteInt(s, "audioport", d.audioport);
  }
  return ini.Save(error);
}

tagDVR_CONNINFO* CDvrConnManager::Device(int index) {
  return index >= 0 && index < Count() ? devices_[index].get() : nullptr;
}

const tagDVR_CONNINFO* CDvrConnManager::Device(int index) const {
  return index >= 0 && index < Count() ? devices_[index].get() : nullptr;
}

int CDvrConnManager::FindByIp(const std::string& ip, int except) const {
  for (int i = 0; i < Count(); ++i) {
    if (i != except && strncmp(devices_[i]->ip, ip.c_str(), sizeof devices_[i]->ip) == 0) return i;
  }
  return -1;
}

bool CDvrConnManager::AnyLoggedIn() const {
  for (const auto& d : devices_) {
    if (d->loginHandle) return true;
  }
  return false;
}

bool CDvrConnManager::Commit(std::vector<std::unique_ptr<tagDVR_CONNINFO>> before, std::string* error) {
  if (SaveConfig(error)) return true;
  devices_ = std::move(before);
  return false;
}

namespace {
std::vector<std::unique_ptr<tagDVR_CONNINFO>> CopyList(const std::vector<std::unique_ptr<tagDVR_CONNINFO>>& list) {
  std::vector<std::unique_ptr<tagDVR_CONNINFO>> copy;
  for (const auto& d : list) copy.push_back(std::make_unique<tagDVR_CONNINFO>(*d));
  return copy;
}
}  // namespace

bool CDvrConnManager::AddDevice(const tagDVR_CONNINFO& record, std::string* error) {
  if (Count() >= kMaxDevices) {
    if (error) *error = "设备列表最多只能保存" + std::to_string(kMaxDevices) + "个设备";
    return false;
  }
  if (FindByIp(record.ip) >= 0) {
    if (error) *error = std::string("IP地址") + record.ip + "已经存在";
    return false;
  }
  auto before = CopyList(devices_);
  devices_.push_back(std::make_unique<tagDVR_CONNINFO>(record));
  return Commit(std::move(before), error);
}

bool CDvrConnManager::UpdateDevice(int index, const tagDVR_CONNINFO& record, std::string* error) {
  if (!Device(index)) {
    if (error) *error = "序号" + std::to_string(index + 1) + "的设备不存在";
    return false;
  }
  if (FindByIp(record.ip, index) >= 0) {
    if (error) *error = std::string("IP地址") + record.ip + "已经存在";
    return false;
  }
  auto before = CopyList(devices_);
  *devices_[index] = record;
  if (!Commit(std::move(before), error)) return false;
  return true;
}

bool CDvrConnManager::DeleteDevice(int index, std::string* error) {
  if (!Device(index)) {
    if (error) *error = "序号" + std::to_string(index + 1) + "的设备不存在";
    return false;
  }
  auto before = CopyList(devices_);
  devices_.erase(devices_.begin() + index);
  return Commit(std::move(before), error);
}

}  // namespace qel::demo
