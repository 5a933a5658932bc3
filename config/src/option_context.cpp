// The option context and the loading of the device information at the start of a run.
#include "option_context.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <new>

#include "app.h"
#include "language.h"

namespace qel::config {

namespace {
// GetOptionContext makes it on first use, and it is shared by all pages until FreeOptionContext.
OPTION_CONTEXT* g_context = nullptr;
constexpr int kSystemParamType = 101;
constexpr int kSystemParamSize = 8;
}  // namespace

OPTION_CONTEXT* GetOptionContext() {
  if (g_context) return g_context;
  // Because of nothrow, a failed allocation hands null to the caller instead of throwing.
  auto* c = new (std::nothrow) OPTION_CONTEXT;
  if (!c) return nullptr;
  InitOptionContext(c);
  g_context = c;
  return c;
}

void FreeOptionContext() {
  delete g_context;
  g_context = nullptr;
}

void InitOptionContext(OPTION_CONTEXT* c) {
  *c = OPTION_CONTEXT{};
  c->resolutionMask = 0;
  c->langType = 1;
  c->hostDir = GetModuleDir();
  LoadTrackerCursors();
}

std::string GetModuleDir() {
  std::error_code ec;
  // The executable's path is read through /proc/self/exe; when that fails, the current folder "./"
  // is used.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

int IsB09Firmware(const OPTION_CONTEXT* c) {
  if (c == nullptr || !c->briefValid) return 0;
  // Nine bytes with a zero at the end, so only the first eight firmware characters are compared,
  // and the device field does not need its own terminator.
  char head[9] = {};
  std::memcpy(head, c->brief.szFirmwareVersion, 8);
  return strcasecmp(head, "V6.10B09") == 0 || strcasecmp(head, "V6.03B09") == 0 ? 1 : 0;
}

int LoadTrackerCursors() { return 1; }

std::string DeviceAddress(DVR_USER_HANDLE user) {
  const char* ip = QEL_DVR_GetObjectIP(user);
  return ip ? std::string(ip) : std::string();
}

int LoadDeviceInfo() {
  OPTION_CONTEXT* c = GetOptionContext();
  if (!c) return 0;
  DVR_BRIEF_INFO brief{};
  // The brief information has to be read before anything is stored. The language and the tree
  // images are set up before the system record is read, so they are ready even when that read
  // fails.
  if (!QEL_DVR_GetBriefDevInfo(c->userHandle, &brief)) return 0;
  c->briefValid = 1;
  c->brief = brief;
  DVR_PCID pcid{};
  QEL_DVR_GetDVRPCID(c->userHandle, &pcid);
  std::memcpy(c->productId, pcid.byData, sizeof c->productId);
  Language().SetLanguage(c->langType);
  TheApp().LoadTreeImages();
  uint8_t param[kSystemParamSize] = {};
  int returned = 0;
  if (!QEL_DVR_GetDVRConfig(c->userHandle, kSystemParamType, param, sizeof param, &returned)) return 0;
  // Byte 1 of the type-101 record holds the video standard, 0 for PAL and 1 for NTSC.
  c->videoStandard = param[1];
  return 1;
}

}  // namespace qel::config
