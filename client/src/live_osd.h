// The on-screen display of a live view (and of remote playback): mask
// rectangles, the time line, the channel title and two status icons, drawn
// over each picture from the player's drawing callback.
//
// The settings are written by the exports and the mask and channel name by the
// receive worker while the player's thread draws, so each field is atomic and a
// picture may show a mix of old and new values, never a torn one.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "qel/wintypes.h"

namespace qel::client {

class CDVRSession;

inline constexpr int kOsdMaskCount = 4;
inline constexpr COLORREF kOsdDefaultColor = 0x00FF0000;  // COLORREF: pure blue
inline constexpr int kOsdNameSize = 16;  // bytes of the channel-name field

struct OsdLine {
  OsdLine(int32_t x0, int32_t y0) : x(x0), y(y0) {}
  std::atomic<int32_t> show{1};
  std::atomic<int32_t> x;
  std::atomic<int32_t> y;
  std::atomic<COLORREF> color{kOsdDefaultColor};

  void Set(BOOL visible, const POINT* position, const COLORREF* colour) {
    show = visible;
    if (position != nullptr) {
      x = position->x;
      y = position->y;
    }
    if (colour != nullptr) color = *colour;
  }
};

class LiveOsd {
 public:
  std::atomic<int32_t> maskActive{1};  // from the channel's cover mode, per frame
  std::atomic<int32_t> maskShow{1};
  // Switching the colour is one store: a drawing in progress uses the old or
  // the new one, never a freed brush.
  std::atomic<COLORREF> maskColor{kOsdDefaultColor};
  OsdLine time{10, 10};
  OsdLine title{10, 25};
  std::atomic<int32_t> recordIcon{0};
  std::atomic<int32_t> talkIcon{0};

  // What the name and masks were last refreshed from: a refresh from the same
  // source would store the same values again, so RefreshLiveOsd skips it.
  // Touched by the refreshing (receive) thread only.
  struct Source {
    bool read = false;
    uint32_t generation = 0;  // of the session's channel configuration cache
    int channel = 0;
    uint32_t channelCount = 0;
    bool extended = false;
    bool operator==(const Source&) const = default;
  };
  Source refreshedFrom;

  // Left, top, right, bottom in CIF coordinates (352 x 288).
  void SetMask(int index, const RECT& r);
  RECT Mask(int index) const;
  // Copies up to 16 bytes of a name field (GBK, not always terminated).
  void SetName(const char* field);
  // The name, zero-terminated, into out (kOsdNameSize + 1 bytes).
  void Name(char* out) const;

 private:
  std::atomic<int32_t> masks_[kOsdMaskCount][4] = {};
  mutable std::mutex nameMu_;
  char name_[kOsdNameSize + 1] = {};
};

// What one drawing needs beside the settings.
struct OsdPicture {
  uint32_t time = 0;     // seconds since 1970, no time-zone shift; top bit set: no time line
  int width = 0;
  int height = 0;
  bool allMasks = false;  // the session uses four cover areas per channel
  bool timeLine = false;  // the view's channel is above 0
};

// Draws the OSD into dc: masks, time, title, record icon, talk icon.
void DrawLiveOsd(HDC dc, const LiveOsd& osd, const OsdPicture& picture);

// Takes the channel name and cover areas of channel (1-based) from the
// session's cached channel configuration, in the record form the session uses.
// A device with one channel gives channel 1's name to every view. A channel of
// 0 or less keeps its name and mask; a channel above 16 has no entry, its mask
// is cleared. Called per picture: it reads the cache only when the cache, the
// channel or the session's channel count or configuration form has changed.
void RefreshLiveOsd(LiveOsd& osd, const CDVRSession& session, int channel);

}  // namespace qel::client
