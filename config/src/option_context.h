// The settings of one configuration run, shared by every page: what the
// caller passed to the export, the device information read at the start of
// the run, and the device's video standard.
#pragma once
#include <cstdint>
#include <string>

#include "QELClient.h"

namespace qel::config {

struct OPTION_CONTEXT {
  uint32_t resolutionMask = 0;  // bit 0 CIF, 1 SCIF, 2 1/2D1, 3 2CIF, 4 D1; QCIF always
  int32_t langType = 1;
  std::string hostDir;          // the program's folder, ending with '/'
  DVR_USER_HANDLE userHandle = nullptr;
  uint32_t reserved = 0;        // the second argument of every page constructor
  uint32_t briefValid = 0;
  DVR_BRIEF_INFO brief{};
  uint8_t productId[30] = {};   // the first 10 characters are the product code
  uint16_t ports[4] = {};       // the first is the device's data port for live views
  uint8_t videoStandard = 0;    // 0 PAL, 1 NTSC
  // The one copy of the system parameter record (type 101/102) that every page
  // editing it starts from, so that one page's save keeps the other's edits.
  uint8_t systemParam[8] = {};
  bool systemParamRead = false;  // set by the first successful read of the record
};

inline constexpr uint16_t kDefaultPorts[4] = {3720, 3722, 3720, 3721};
inline constexpr uint32_t kDefaultResolutionMask = 0x40000000;

// The context, made (and initialised) when there is none; null when it cannot be allocated.
OPTION_CONTEXT* GetOptionContext();
// Frees the context; the next GetOptionContext makes a fresh one.
void FreeOptionContext();
void InitOptionContext(OPTION_CONTEXT* context);
// The folder of the program's executable, ending with '/'.
std::string GetModuleDir();
// 1 for a device whose firmware text begins (case ignored) with V6.10B09 or V6.03B09.
int IsB09Firmware(const OPTION_CONTEXT* context);
// The region editors' resize cursors; the rectangle tracker takes Qt's sizing
// cursors itself, so there is nothing to load. Returns 1.
int LoadTrackerCursors();
// Reads the device information, product identity and video standard of the
// context's session and selects the language; 0 when the run may not go on.
int LoadDeviceInfo();

// The address text of a session; empty once the session is gone.
std::string DeviceAddress(DVR_USER_HANDLE user);

}  // namespace qel::config
