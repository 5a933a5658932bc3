// The OSD status icons, kept as character art: one character per pixel, mapped
// to colours by the palette below. Editing a picture is editing its rows here.
#include "qel/osd_icons.h"

#include <array>
#include <cstddef>

namespace qel {

namespace {

using Art = std::array<const char*, kOsdIconSize>;

// Recording: a red dot with a dark rim and a highlight at the upper left.
constexpr Art kRecordArt = {
    "........................",
    "........................",
    "........................",
    "........rrrrrrrr........",
    ".......rRRRRRRRRr.......",
    ".....rrRRRRRRRRRRrr.....",
    ".....rRRRRRRRRRRRRr.....",
    "....rRRRhhRRRRRRRRRr....",
    "...rRRRhhhhRRRRRRRRRr...",
    "...rRRRhhhhRRRRRRRRRr...",
    "...rRRRRhhRRRRRRRRRRr...",
    "...rRRRRRRRRRRRRRRRRr...",
    "...rRRRRRRRRRRRRRRRRr...",
    "...rRRRRRRRRRRRRRRRRr...",
    "...rRRRRRRRRRRRRRRRRr...",
    "...rRRRRRRRRRRRRRRRRr...",
    "....rRRRRRRRRRRRRRRr....",
    ".....rRRRRRRRRRRRRr.....",
    ".....rrRRRRRRRRRRrr.....",
    ".......rRRRRRRRRr.......",
    "........rrrrrrrr........",
    "........................",
    "........................",
    "........................",
};

// Talk: a microphone with a grille, its holder, stem and foot.
constexpr Art kTalkArt = {
    "........................",
    "........................",
    "..........WWWW..........",
    ".........WWWWWW.........",
    "........WWWWWWWW........",
    "........WWggggWW........",
    "........WWWWWWWW........",
    "........WWggggWW........",
    "........WWWWWWWW........",
    "........WWggggWW........",
    ".....W..WWWWWWWW..W.....",
    ".....W..WWWWWWWW..W.....",
    ".....WW.WWWWWWWW.WW.....",
    "......W..WWWWWW..W......",
    "......WW..WWWW..WW......",
    ".......WW......WW.......",
    "........WWW..WWW........",
    "..........WWWW..........",
    "...........WW...........",
    "...........WW...........",
    "...........WW...........",
    "........WWWWWWWW........",
    "........................",
    "........................",
};

constexpr bool RowsFit(const Art& art) {
  for (const char* row : art) {
    size_t n = 0;
    while (row[n] != '\0') ++n;
    if (n != kOsdIconSize) return false;
  }
  return true;
}
static_assert(RowsFit(kRecordArt) && RowsFit(kTalkArt), "every row holds 24 pixels");

constexpr uint32_t PaletteColor(char ch) {
  switch (ch) {
    case 'R': return 0x00E01818;  // red
    case 'r': return 0x00901010;  // dark red rim
    case 'h': return 0x00FF9090;  // highlight
    case 'W': return 0x00F0F0F0;  // white
    case 'g': return 0x00808080;  // grey
    default: return 0x00000000;   // '.': black background
  }
}

using Pixels = std::array<uint32_t, kOsdIconSize * kOsdIconSize>;

constexpr Pixels Decode(const Art& art) {
  Pixels px{};
  for (size_t y = 0; y < kOsdIconSize; ++y) {
    for (size_t x = 0; x < kOsdIconSize; ++x) px[y * kOsdIconSize + x] = PaletteColor(art[y][x]);
  }
  return px;
}

constexpr Pixels kRecordPixels = Decode(kRecordArt);
constexpr Pixels kTalkPixels = Decode(kTalkArt);

ImageView View(const Pixels& px) { return ImageView{px.data(), kOsdIconSize, kOsdIconSize, kOsdIconSize * 4}; }

}  // namespace

ImageView RecordIcon() { return View(kRecordPixels); }
ImageView TalkIcon() { return View(kTalkPixels); }

}  // namespace qel
