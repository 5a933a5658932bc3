// assist_key_probe LIBRARY OP...: loads LIBRARY (a build of QELAssist) into this
// fresh process and runs each OP through its exports, one output line per OP:
//   E<type>:<hex>  QEL_ASSIST_Encrypt over the bytes  -> "<result> <buffer hex>"
//   D<type>:<hex>  QEL_ASSIST_Decrypt over the bytes  -> "<result> <buffer hex>"
//   M:<hex>        MD5 of the bytes                   -> "<result> <digest hex>"
// The buffer is the given bytes padded with zeros to a multiple of 8, and is
// printed whole. Exit status 2 when the library or an export cannot be loaded,
// 3 for a malformed OP.
#include <QELAssist.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using CipherFn = int (*)(int, unsigned char*, int);
using Md5InitFn = int (*)(MD5_CTX*);
using Md5UpdateFn = int (*)(MD5_CTX*, const unsigned char*, unsigned int);

bool ParseHex(const std::string& hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

void PrintResult(int result, const unsigned char* data, size_t len) {
  std::printf("%d ", result);
  for (size_t i = 0; i < len; ++i) std::printf("%02x", data[i]);
  std::printf("\n");
}

template <typename Fn>
Fn Load(void* lib, const char* name) {
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    std::fprintf(stderr, "probe: missing export %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Fn>(sym);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: assist_key_probe LIBRARY OP...\n");
    return 3;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "probe: %s\n", dlerror());
    return 2;
  }
  const auto encrypt = Load<CipherFn>(lib, "QEL_ASSIST_Encrypt");
  const auto decrypt = Load<CipherFn>(lib, "QEL_ASSIST_Decrypt");
  const auto md5Init = Load<Md5InitFn>(lib, "QEL_ASSIST_MD5Init");
  const auto md5Update = Load<Md5UpdateFn>(lib, "QEL_ASSIST_MD5Update");
  const auto md5Final = Load<Md5InitFn>(lib, "QEL_ASSIST_MD5Final");

  for (int i = 2; i < argc; ++i) {
    const std::string op = argv[i];
    const size_t colon = op.find(':');
    std::vector<unsigned char> bytes;
    if (colon == std::string::npos || colon == 0 || !ParseHex(op.substr(colon + 1), bytes)) {
      std::fprintf(stderr, "probe: malformed op %s\n", op.c_str());
      return 3;
    }
    const int len = static_cast<int>(bytes.size());
    if (op[0] == 'M') {
      MD5_CTX ctx;
      const int r = md5Init(&ctx) | md5Update(&ctx, bytes.data(), static_cast<unsigned>(len)) | md5Final(&ctx);
      PrintResult(r, ctx.digest, sizeof ctx.digest);
      continue;
    }
    if (op[0] != 'E' && op[0] != 'D') {
      std::fprintf(stderr, "probe: unknown op %s\n", op.c_str());
      return 3;
    }
    const int type = std::atoi(op.substr(1, colon - 1).c_str());
    bytes.resize((bytes.size() + 7) / 8 * 8);
    const int r = (op[0] == 'E' ? encrypt : decrypt)(type, bytes.data(), len);
    PrintResult(r, bytes.data(), bytes.size());
  }
  std::fflush(stdout);
  return 0;
}
