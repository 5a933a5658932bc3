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
  int count = ini.GetInt(kGlobe, kCount, 0);
  if (count < 0 || count > kMaxDevices) {
    if (note) {
      *note = "DvrCount=" + std::to_string(count) + " is out of range 0.." + std::to_string(kMaxDevices);
    }
    count = count < 0 ? 0 : kMaxDevices;
  }
  for (int i = 0; i < count; ++i) {
    const std::string s = SectionName(i);
    auto d = std::make_unique<tagDVR_CONNINFO>();
    CopyField(d->name, ini.GetString(s, "name", ""));
    CopyField(d->ip, ini.GetString(s, "ip", ""));
    CopyField(d->user, ini.GetString(s, "user", ""));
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
  for (int i = 0; i < old && i < kMaxDevices; ++i) ini.DeleteSection(SectionName(i));
  ini.WriteInt(kGlobe, kCount, Count());
  for (int i = 0; i < Count(); ++i) {
    const tagDVR_CONNINFO& d = *devices_[i];
    const std::string s = SectionName(i);
    ini.WriteString(s, "name", FieldText(d.name));
    ini.WriteString(s, "ip", FieldText(d.ip));
    ini.WriteString(s, "user", FieldText(d.user));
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
    if (error) *error = "the list holds " + std::to_string(kMaxDevices) + " devices at most";
    return false;
  }
  if (FindByIp(record.ip) >= 0) {
    if (error) *error = std::string("the address ") + record.ip + " is in the list already";
    return false;
  }
  auto before = CopyList(devices_);
  devices_.push_back(std::make_unique<tagDVR_CONNINFO>(record));
  return Commit(std::move(before), error);
}

bool CDvrConnManager::UpdateDevice(int index, const tagDVR_CONNINFO& record, std::string* error) {
  if (!Device(index)) {
    if (error) *error = "no device " + std::to_string(index);
    return false;
  }
  if (FindByIp(record.ip, index) >= 0) {
    if (error) *error = std::string("the address ") + record.ip + " is in the list already";
    return false;
  }
  auto before = CopyList(devices_);
  *devices_[index] = record;
  if (!Commit(std::move(before), error)) return false;
  return true;
}

bool CDvrConnManager::DeleteDevice(int index, std::string* error) {
  if (!Device(index)) {
    if (error) *error = "no device " + std::to_string(index);
    return false;
  }
  auto before = CopyList(devices_);
  devices_.erase(devices_.begin() + index);
  return Commit(std::move(before), error);
}

}  // namespace qel::demo
