// GBK (code page 936) <-> UTF-8 through iconv.
#include "qel/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

// One converter per direction and thread: iconv descriptors carry state and
// must not be shared between threads, and opening one per call is costly.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::optional<std::string> Run(std::string_view in) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    for (;;) {
      char* dst = out.data() + done;
      size_t dstLeft = out.size() - done;
      const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      done = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL (cut sequence)
      out.resize(out.size() * 2);
    }
    // Flush any shift state (none for these encodings, but cheap to be exact).
    for (;;) {
      char* dst = out.data() + done;
      size_t dstLeft = out.size() - done;
      const size_t r = iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
      done = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
    }
    out.resize(done);
    return out;
  }

 private:
  iconv_t cd_;
};

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "CP936");
  return conv.Run(gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("CP936", "UTF-8");
  return conv.Run(utf8);
}

std::string_view CutGbk(std::string_view gbk, size_t n) {
  size_t i = 0;
  while (i < gbk.size()) {
    const size_t charLen =
        IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
    if (i + charLen > n) break;  // the whole character fits or none of it
    i += charLen;
  }
  return gbk.substr(0, i);
}

void CopyFixedGbk(char* dst, size_t n, std::string_view gbk) {
  if (dst == nullptr || n == 0) return;
  const std::string_view kept = CutGbk(gbk, n - 1);
  std::memcpy(dst, kept.data(), kept.size());
  std::memset(dst + kept.size(), 0, n - kept.size());
}

}  // namespace qel
