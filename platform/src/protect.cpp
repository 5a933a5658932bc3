// Per-user protection of stored secrets with libsodium's secretbox.
#include "qel/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qel/debug.h"
#include "qel/fd_io.h"
#include "qel/files.h"
#include "qel/ini.h"
#include "qel/text.h"

namespace qel {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The function-local static runs sodium_init once per process and keeps its result, so a failed
// start is not retried and every later call gives the same answer.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key: exactly the key's size in a regular file. Anything else (a
// FIFO, which would make the reader wait, a device, a file of another
// length) is refused, never used in part.
bool ReadKey(const std::string& path, Key* key, std::string* error) {
  std::string why;
  // O_NOFOLLOW asks that a symbolic link at the last step of the path not be followed; why carries
  // the reason the open failed into the message.
  const int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, &why);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot use the key file: " + why;
    return false;
  }
  struct stat st {};
  size_t got = 0;
  // The size check comes before any read: a file of another length, or a failed fstat, reads
  // nothing, got stays 0, and the check below refuses it.
  if (::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key->size())) {
    while (got < key->size()) {
      const ssize_t n = ::read(fd, key->data() + got, key->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  // One more byte is read past the key to catch a file that grew after the fstat, which the size
  // check alone would miss.
  unsigned char extra = 0;
  const bool longer = ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != key->size() || longer) {
    if (error != nullptr) {
      *error = "the key file " + path + " does not hold a key: it has " + std::to_string(st.st_size) +
               " bytes, a key has " + std::to_string(key->size());
    }
    // The key buffer is wiped on every refusal, so no caller is left holding a partly filled key.
    sodium_memzero(key->data(), key->size());
    return false;
  }
  return true;
}

// With make set, creates the key file when it is missing; an existing one is only read.
bool LoadOrMakeKey(Key* key, bool make, std::string* error) {
  // The mutex serialises the check-then-create between threads of this process; between processes,
  // O_EXCL below decides who creates the file.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const std::string path = SecretKeyPath();
  struct stat st {};
  // Any existing entry, even a link or a FIFO, goes to ReadKey and is refused there rather than
  // replaced; with make unset, a missing file also ends there and fails with ReadKey's message.
  if (::lstat(path.c_str(), &st) == 0 || !make) return ReadKey(path, key, error);
  // Example: for "/a/b/secret.key" the loop calls mkdir on "/a" and then "/a/b"; folders that
  // already exist make mkdir fail, and that is ignored.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Each missing folder of the path, the last one private to the user.
    for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
      ::mkdir(path.substr(0, at).c_str(), 0700);
    }
  }
  randombytes_buf(key->data(), key->size());
  // O_EXCL makes the create atomic: when several processes make the key at once, only one creates
  // the file and the others read it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another process made it first: use theirs.
    if (errno == EEXIST) return ReadKey(path, key, error);
    if (error != nullptr) *error = "cannot create the key file " + path + ": " + std::strerror(errno);
    return false;
  }
  // fchmod sets the mode exactly, whatever the umask removed from the 0600 given to open; a short
  // write fails the chain, and fsync puts the key on disk before any value protected with it is
  // stored.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) &&
            ::fsync(fd) == 0;
  // close runs even when an earlier step failed, and its own failure also fails the result.
  ok = ::close(fd) == 0 && ok;
  // A failed write removes the file; a truncated key would otherwise be refused by ReadKey on
  // every later call.
  if (!ok) {
    ::unlink(path.c_str());
    if (error != nullptr) *error = "cannot write the key file " + path;
  }
  return ok;
}

}  // namespace

std::string SecretKeyPath() {
  // A non-empty QEL_SECRET_KEY_FILE overrides the default path; an empty value counts as unset.
  if (const char* p = std::getenv("QEL_SECRET_KEY_FILE"); p != nullptr && p[0] != '\0') return p;
  return UserConfigDir() + "/secret.key";
}

// substr clamps to the value's length, so a value shorter than the marker simply compares unequal.
bool IsProtectedSecret(std::string_view stored) { return stored.substr(0, kProtectedMarker.size()) == kProtectedMarker; }

std::optional<std::string> ProtectSecret(std::string_view plain, std::string* error) {
  if (!SodiumReady()) {
    if (error != nullptr) *error = "libsodium cannot start";
    return std::nullopt;
  }
  Key key{};
  if (!LoadOrMakeKey(&key, true, error)) return std::nullopt;
  // box holds the nonce first, then what secretbox writes (tag and ciphertext), so its size is
  // nonce plus tag plus the text.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  // Each call draws a fresh nonce, so protecting the same text twice gives two different stored
  // values.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  sodium_memzero(key.data(), key.size());
  // The encoded length counts a terminating NUL; resizing to strlen drops it and keeps only the
  // base64 characters.
  std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return std::string(kProtectedMarker) + text;
}

RevealedSecret RevealSecret(std::string_view stored) {
  RevealedSecret out;
  // A value without the marker is taken as plain text and returned whole, with out.kind left at
  // its default.
  if (!IsProtectedSecret(stored)) {
    out.text = std::string(stored);
    return out;
  }
  // Unreadable is set first, so every failure path below keeps it; only a successful open changes
  // it.
  out.kind = RevealedSecret::Kind::Unreadable;
  const std::string_view b64 = stored.substr(kProtectedMarker.size());
  // Nonce and tag at least; a shorter box (or none) is damage, found before
  // any length is computed from it.
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Decoded base64 is always shorter than its text, so b64.size() bytes are room enough for the
  // box.
  std::vector<unsigned char> box(b64.size());
  size_t len = 0;
  std::string why;
  Key key{};
  if (!SodiumReady()) {
    why = "libsodium cannot start";
  } else if (b64.empty() ||
             sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                               sodium_base64_VARIANT_ORIGINAL) != 0 ||
             len < kOverhead) {
    why = "the value is damaged";
  } else if (LoadOrMakeKey(&key, false, &why)) {
    // Example: a 5-byte secret decodes to len = nonce + tag + 5, so plain gets 5 bytes; the open
    // checks the tag and fails on a wrong key or a changed box.
    std::string plain(len - kOverhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                   box.data(), key.data()) == 0) {
      out.kind = RevealedSecret::Kind::Protected;
      out.text = std::move(plain);
    } else {
      why = "it was protected with another key or is damaged";
    }
    sodium_memzero(key.data(), key.size());
  }
  if (out.kind == RevealedSecret::Kind::Unreadable) {
    // Failures are not raised: the caller gets empty text with the Unreadable kind, and only the
    // debug output says why.
    DebugOutput("a protected secret cannot be read (" + why + "); it is taken as empty");
  }
  return out;
}

namespace {
// Room for the protected form of any value a reader takes (marker, base64 of nonce, tag and text).
constexpr size_t kStoredValueRoom = 8192;
}  // namespace

std::string GetProtectedString(const IniFile& ini, std::string_view section, std::string_view key, size_t size) {
  // The stored value is read with kStoredValueRoom whatever size is, so the base64 is never cut
  // before it is opened; only the revealed text is cut.
  const std::string stored = ini.GetString(section, key, "", kStoredValueRoom);
  const RevealedSecret secret = RevealSecret(stored);
  if (size == 0) return {};
  // size limits the text's GBK form, capped at the buffer; a text that cannot be converted to GBK
  // gives an empty result.
  const std::optional<std::string> gbk = Utf8ToGbk(secret.text);
  if (!gbk) return {};
  char cut[kStoredValueRoom];
  CopyFixedGbk(cut, std::min(size, sizeof cut), *gbk);
  return GbkToUtf8(cut).value_or(std::string{});
}

bool WriteProtectedString(IniFile& ini, std::string_view section, std::string_view key, std::string_view secret,
                          std::string* error) {
  const std::optional<std::string> stored = ProtectSecret(secret, error);
  // When protecting fails, the ini is not touched and error already holds ProtectSecret's reason.
  if (!stored) return false;
  if (!ini.WriteString(section, key, *stored)) {
    if (error != nullptr) *error = "the name of the value cannot be written";
    return false;
  }
  return true;
}

}  // namespace qel
