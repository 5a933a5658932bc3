// The demo's device list: the devices the user works with, kept in
// "config.ini" (GBK, Windows private-profile form, passwords protected), and
// the binding of each of the 64 video windows to a device channel.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QELClient.h"

namespace qel::demo {

// Video windows of the grid.
inline constexpr int kVideoWindows = 64;
// Device records the list holds at most: "dvr%04d" sections stay four digits
// and a damaged count cannot make the program build millions of records.
inline constexpr int kMaxDevices = 256;
// Devices the drop-down menus can act on (command ids 3001..3064 and so on).
inline constexpr int kMenuDevices = 64;
// Ports a new record or a key missing from the file gets.
inline constexpr int kDefaultCmdPort = 3721;
inline constexpr int kDefaultScenePort = 3720;
inline constexpr int kDefaultDownPort = 3722;
inline constexpr int kDefaultAudioPort = 3720;

// One device. Text fields hold at most 15 bytes and a terminating NUL.
struct tagDVR_CONNINFO {
  char ip[16] = {};
  char user[16] = {};
  char passwd[16] = {};
  char name[16] = {};
  uint16_t cmdport = 0;
  uint16_t sceneport = 0;  // stored and edited; previews always ask for data port 3720
  uint16_t audioport = 0;  // talk port
  uint16_t downport = 0;   // stored and edited only
  uint16_t chanNum = 0;    // from the device information at login; 0 until then
  DVR_USER_HANDLE loginHandle = nullptr;
  DVR_BRIEF_INFO devInfo = {};
  // The firmware upgrade of the device: it outlives the upgrade dialog, so
  // that a dialog opened again shows it and cannot start a second one.
  DVR_UPGRADE_HANDLE upgradeHandle = nullptr;
  std::string upgradeFile;
  bool upgradeFailed = false;  // the library reported the upgrade failed and its handle is closed
};

// The binding of one video window.
struct tagWND_PLAYINFO {
  int devIndex = -1;  // device record, -1 when the window is not bound
  int channel = 0;    // counted from 1
  int transport = 0;  // DVR_TRANSPORT_TCP or DVR_TRANSPORT_RTP
  int recvMode = 0;   // 0 the device sends to the PC, 1 the library fetches
  int streamType = 0; // 0 main, 1 sub stream
  int drawFlag = 0;   // the window-number overlay is registered
  char localIp[32] = {};
  DVR_REAL_HANDLE realHandle = nullptr;
  DVR_TALK_HANDLE talkHandle = nullptr;
};

// Copies text into a fixed record field, cut to the field's size - 1 bytes
// without splitting a GBK character, the rest zero.
void CopyField(char* field, size_t size, const std::string& text);
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  CopyField(field, N, text);
}
// The UTF-8 text of a fixed GBK field (a lead byte cut off at its end dropped).
std::string FieldText(const char* field, size_t size);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

class CDvrConnManager {
 public:
  // The process-wide list on "config.ini" (qel::SettingsFilePath: beside the
  // program, or where QEL_DEMO_CONFIG points).
  static CDvrConnManager* GetInstance();
  static void DeleteInstance();

  // A list on the given file (tests, and GetInstance).
  explicit CDvrConnManager(std::string path);
  ~CDvrConnManager();
  CDvrConnManager(const CDvrConnManager&) = delete;
  CDvrConnManager& operator=(const CDvrConnManager&) = delete;

  const std::string& Path() const { return path_; }

  // Reads the file into the list (replacing it). False with the reason when
  // the file cannot be read. A count out of range is noted in *note and the
  // device sections the file holds are read instead (up to kMaxDevices).
  bool LoadConfig(std::string* error = nullptr, std::string* note = nullptr);
  // Rewrites the whole file from the list in one atomic save. False with the
  // reason when it cannot be written, a text field included (a line break in
  // it); the old file then stays whole.
  bool SaveConfig(std::string* error = nullptr) const;

  // The file read last held a password in plain text (written by hand or by
  // an older version); the next save stores it protected.
  bool HadPlainPasswords() const { return plainPasswords_; }

  int Count() const { return static_cast<int>(devices_.size()); }
  tagDVR_CONNINFO* Device(int index);
  const tagDVR_CONNINFO* Device(int index) const;
  // Index of the record with this address other than except, or -1.
  int FindByIp(const std::string& ip, int except = -1) const;
  bool AnyLoggedIn() const;

  // Changes of the list, each saved at once; false (and the list unchanged)
  // for a bad index, an address another record has, a full list, or a failed
  // save (reason in *error).
  bool AddDevice(const tagDVR_CONNINFO& record, std::string* error = nullptr);
  bool UpdateDevice(int index, const tagDVR_CONNINFO& record, std::string* error = nullptr);
  bool DeleteDevice(int index, std::string* error = nullptr);

  tagWND_PLAYINFO& Play(int window) { return plays_[window]; }
  const tagWND_PLAYINFO& Play(int window) const { return plays_[window]; }
  // The play record back to unbound.
  void ClearPlay(int window) { plays_[window] = tagWND_PLAYINFO(); }

 private:
  std::string path_;
  bool plainPasswords_ = false;
  std::vector<std::unique_ptr<tagDVR_CONNINFO>> devices_;
  tagWND_PLAYINFO plays_[kVideoWindows];
  // Commits a changed list: saved, or put back as it was.
  bool Commit(std::vector<std::unique_ptr<tagDVR_CONNINFO>> before, std::string* error);
};

}  // namespace qel::demo
