/*
 * Keys RC4 and produces its keystream. Rc4Apply resumes from the saved x and y, so successive
 * calls continue one stream, and both sides must make the same calls in the same order.
 */
#include "rc4.h"

#include <utility>

namespace qel::assist {

void Rc4Setup(Rc4State& st, const uint8_t* key, size_t keyLen) {
  for (int i = 0; i < 256; ++i) st.S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    // Key bytes repeat: with a 16-byte key, i = 20 uses key[4].
    j = static_cast<uint8_t>(j + st.S[i] + key[i % keyLen]);
    std::swap(st.S[i], st.S[j]);
  }
  st.x = 0;
  st.y = 0;
}

void Rc4Apply(Rc4State& st, uint8_t* buf, size_t len) {
  uint8_t x = st.x, y = st.y;
  for (size_t n = 0; n < len; ++n) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + st.S[x]);
    std::swap(st.S[x], st.S[y]);
    buf[n] ^= st.S[static_cast<uint8_t>(st.S[x] + st.S[y])];
  }
  st.x = x;
  st.y = y;
}

}  // namespace qel::assist
