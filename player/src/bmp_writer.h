// 24-bit BMP files from RGB32 images (0x00RRGGBB): a 14-byte file header, a
// 40-byte BITMAPINFOHEADER, rows bottom-up padded to 4 bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace qel::player {

constexpr uint32_t kBmpHeaderBytes = 54;

// The whole file in memory.
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, int strideBytes);
// Writes the file through a temporary name and renames it into place, so a
// failed write leaves neither a partial file nor a damaged older one.
bool WriteBmp24(const char* path, const uint32_t* pixels, int width, int height, int strideBytes);

}  // namespace qel::player
