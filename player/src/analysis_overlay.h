// The analysis overlay: draws the rules of a video-analysis record (frame type
// "alg") over the back image of a player, after the application's drawing
// callback. Coordinates in the record are in a 352 x 288 picture space.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qel/wintypes.h"

namespace qel::player {

constexpr size_t kOverlayRuleSize = 80;
constexpr size_t kOverlayRectSize = 24;

// Draws the record (size bytes) on dc, whose drawing area is width x height.
// Returns false when the record's rule count is 255 or more (nothing drawn).
// A rule or rectangle that would reach past the end of the record ends the
// drawing there.
bool DrawAnalysisOverlay(HDC dc, int width, int height, const uint8_t* record, size_t size);

}  // namespace qel::player
