// The exports of QELAssist and the keying of its ciphers at load.
#include <QELAssist.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <qel/debug.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "blowfish.h"
#include "cipher_key.h"
#include "md5.h"
#include "rc4.h"
#include "rc5.h"

namespace qel::assist {
namespace {

constexpr char kVersion[] = "SDK_DVS_KM_TQ_52C0_V1.00B07D04";
constexpr char kKeyVariable[] = "QEL_ASSIST_KEY";
constexpr char kKeyFileName[] = "QELAssist.key";
// A valid key file holds 16 characters and perhaps a newline; reading stops
// a little past that so that a longer file is still recognised as too long.
constexpr size_t kKeyFileReadLimit = 64;

// Cipher state keyed once at load. The RC5 table and the Blowfish boxes are
// read-only afterwards; the RC4 state runs on as one keystream for the life of
// the process (callers serialise their type-4 calls).
struct KeyedCiphers {
  bool keyed = false;
  Rc5Key rc5;
  BlowfishKey blowfish;
  Rc4State rc4;
};
// Constant-initialised, so that nothing resets them after the load constructor ran.
constinit KeyedCiphers g_ciphers{};
constinit std::atomic<bool> g_refusalReported{false};

void Report(const std::string& text) { DebugOutput("QELAssist: " + text); }

const char* KeyProblem(KeyStatus status) {
  return status == KeyStatus::kBadLength ? "it must be exactly 16 characters long"
                                         : "it may hold only ASCII characters (byte values 1 to 127)";
}

std::string KeyFilePath() {
  Dl_info info{};
  std::string dir = ".";
  if (dladdr(reinterpret_cast<void*>(&QEL_ASSIST_GetVersion), &info) != 0 && info.dli_fname != nullptr) {
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) dir = self.substr(0, slash == 0 ? 1 : slash);
  }
  return dir + "/" + kKeyFileName;
}

// Reads the key file; false with `error` set when it cannot be read.
bool ReadKeyFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a regular file";
    return false;
  }
  char buf[kKeyFileReadLimit];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.assign(buf, got);
  explicit_bzero(buf, sizeof buf);
  return true;
}

void KeyCiphers(const CipherKey& key) {
  Rc4Setup(g_ciphers.rc4, key.data(), key.size());
  Rc5Expand(g_ciphers.rc5, key.data());
  BlowfishVariantSchedule(g_ciphers.blowfish, key.data(), key.size());
  g_ciphers.keyed = true;
}

// Runs when the library is loaded into a process, before any export can be called.
__attribute__((constructor)) void LoadCipherKey() {
  std::string text;
  std::string source;
  bool fromFile = false;
  // An empty variable counts as unset, so that clearing it falls back to the file.
  const char* env = std::getenv(kKeyVariable);
  if (env != nullptr && env[0] != '\0') {
    text = env;
    source = std::string("the environment variable ") + kKeyVariable;
  } else {
    const std::string path = KeyFilePath();
    std::string error;
    if (!ReadKeyFile(path, text, error)) {
      Report(std::string("no cipher key: ") + kKeyVariable + " is not set (or empty) and the key file " + path +
             " cannot be read (" + error + "); RC5, Blowfish and RC4 are disabled");
      return;
    }
    source = "the key file " + path;
    fromFile = true;
  }
  CipherKey key{};
  const KeyStatus status = ParseCipherKey(text, fromFile, key);
  explicit_bzero(text.data(), text.size());
  if (status != KeyStatus::kOk) {
    Report("the cipher key in " + source + " is malformed: " + KeyProblem(status) +
           "; RC5, Blowfish and RC4 are disabled");
    return;
  }
  KeyCiphers(key);
  explicit_bzero(key.data(), key.size());
}

// The dispatch shared by the encipher and decipher exports.
int RunCipher(int type, unsigned char* buffer, int len, bool encipher) {
  if (len < 0 || len > QEL_ASSIST_MAX_LEN) return -1;
  const auto kind = static_cast<unsigned>(type);
  if (kind == CIPHER_NONE || kind == CIPHER_NONE2) return len;
  if (!g_ciphers.keyed) {
    if (!g_refusalReported.exchange(true)) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "cipher type %d refused: no valid cipher key was configured when the library loaded", type);
      Report(text);
    }
    return -1;
  }
  const auto size = static_cast<size_t>(len);
  switch (kind) {
    case CIPHER_BLOWFISH:
      if (buffer == nullptr) return -1;
      return BlowfishVariantBuffer(g_ciphers.blowfish, buffer, size, encipher) ? len : 0;
    case CIPHER_RC4:
      if (buffer == nullptr) return 0;
      Rc4Apply(g_ciphers.rc4, buffer, size);
      return len;
    default:
      if (buffer == nullptr) return -1;
      if (encipher) return static_cast<int>(Rc5EncipherBuffer(g_ciphers.rc5, buffer, size));
      Rc5DecipherBuffer(g_ciphers.rc5, buffer, size);
      return len;
  }
}

}  // namespace
}  // namespace qel::assist

using namespace qel::assist;

const char* QEL_CALL QEL_ASSIST_GetVersion(void) { return kVersion; }

int QEL_CALL QEL_ASSIST_Encrypt(int type, unsigned char* buffer, int len) {
  return RunCipher(type, buffer, len, true);
}

int QEL_CALL QEL_ASSIST_Decrypt(int type, unsigned char* buffer, int len) {
  return RunCipher(type, buffer, len, false);
}

int QEL_CALL QEL_ASSIST_MD5Init(MD5_CTX* ctx) {
  if (ctx == nullptr) return -1;
  Md5Init(*ctx);
  return 0;
}

int QEL_CALL QEL_ASSIST_MD5Update(MD5_CTX* ctx, const unsigned char* data, unsigned int len) {
  if (ctx == nullptr || (data == nullptr && len != 0)) return -1;
  Md5Update(*ctx, data, len);
  return 0;
}

int QEL_CALL QEL_ASSIST_MD5Final(MD5_CTX* ctx) {
  if (ctx == nullptr) return -1;
  Md5Final(*ctx);
  return 0;
}
