/*
 * Encodes the RGB32 image as a BMP held in memory, then puts it on disk through a temporary file
 * so that only a complete file is renamed into place.
 */
#include "bmp_writer.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

namespace qel::player {

namespace {
// Stores v little-endian, as every BMP header field is.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
}  // namespace

std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, int strideBytes) {
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  // Each row is padded to a multiple of 4 bytes: width 3 gives (72 + 31) / 32 * 4 = 12 bytes,
  // which is 9 pixel bytes and 3 padding bytes.
  const uint32_t rowBytes = ((24u * static_cast<uint32_t>(width)) + 31) / 32 * 4;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> file(kBmpHeaderBytes + imageBytes, 0);
  uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, kBmpHeaderBytes + imageBytes);
  Put32(h + 10, kBmpHeaderBytes);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y) {
    // BMP rows run bottom-up, so output row y reads source row height-1-y; the stride is in bytes,
    // so padded source rows work.
    const auto* src = reinterpret_cast<const uint32_t*>(base + static_cast<ptrdiff_t>(height - 1 - y) * strideBytes);
    uint8_t* dst = file.data() + kBmpHeaderBytes + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      // The bytes go out as blue, green, red, the BMP order.
      dst[3 * x] = static_cast<uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  return file;
}

bool WriteBmp24(const char* path, const uint32_t* pixels, int width, int height, int strideBytes) {
  if (path == nullptr || *path == '\0') return false;
  std::vector<uint8_t> file = EncodeBmp24(pixels, width, height, strideBytes);
  if (file.empty()) return false;
  static std::atomic<uint32_t> serial{0};
  // The process id and a counter keep concurrent writes from sharing a temporary name.
  const std::string tmp = std::string(path) + ".part" + std::to_string(getpid()) + "-" +
                          std::to_string(serial.fetch_add(1));
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // The fclose runs even after a failed write, so the file is always closed.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace qel::player
