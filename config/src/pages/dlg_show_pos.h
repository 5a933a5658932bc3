// The position dialog: places a channel title or cover and detection areas on a channel's live picture.
#pragma once
#include <cstdint>
#include <string>

#include "qel/ui/dialog.h"

namespace qel::config {
// A rectangle on a channel's picture in reference units (20 bytes, little-endian).
struct DVR_VIDEO_AREA { uint32_t left; uint32_t top; uint32_t bottom; uint32_t right; uint32_t kept; };
static_assert(sizeof(DVR_VIDEO_AREA) == 20);
enum SHOWPOS_MODE { SHOWPOS_TEXT = 0, SHOWPOS_ONE_AREA = 1, SHOWPOS_FOUR_AREAS = 2 };
class CDlgShowPos : public ui::Dialog {
 public:
  explicit CDlgShowPos();      // template 2021; run with DoModal(parentDialog)
  int m_nChannel = 0;          // 1-based
  SHOWPOS_MODE m_nMode = SHOWPOS_TEXT;
  uint16_t m_wTextX = 0, m_wTextY = 0;
  DVR_VIDEO_AREA m_area{};
  DVR_VIDEO_AREA m_areas[4]{};
  std::string m_strText;       // the title text as the device's GBK bytes
};
}
