// Secrets kept in files that only this user on this machine can read back:
// libsodium's secretbox (XSalsa20-Poly1305) under a per-user key file. The
// stored form is a marker prefix followed by the base64 of nonce and box, so a
// reader tells a protected value from a plain one written by hand.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qel {

class IniFile;

// The per-user key file: QEL_SECRET_KEY_FILE when set, else
// $XDG_CONFIG_HOME/qel/secret.key (~/.config/qel/secret.key).
std::string SecretKeyPath();

// The marker that starts every protected value.
inline constexpr std::string_view kProtectedMarker = "qelsec1:";

bool IsProtectedSecret(std::string_view stored);

// The protected form of plain. The key file is created on first use (folder
// mode 0700, file mode 0600, 32 random bytes). nullopt with the reason when
// no key can be read or made.
std::optional<std::string> ProtectSecret(std::string_view plain, std::string* error = nullptr);

struct RevealedSecret {
  enum class Kind {
    Plain,       // no marker: the value is the secret as written
    Protected,   // deciphered with this user's key
    Unreadable,  // marked but not deciphered (another key, damaged): text is empty
  };
  Kind kind = Kind::Plain;
  std::string text;
};

// The secret of a stored value. An unreadable value is reported on the debug
// channel (without its content) and gives an empty text, never the stored bytes.
RevealedSecret RevealSecret(std::string_view stored);

// A secret kept as an INI value. Reading gives the secret cut to size - 1
// bytes of GBK (a plain value written by hand as it stands, an unreadable one
// as empty); writing always stores the protected form, so a plain value is
// protected by the next save. False (nothing written) when no key can be had.
std::string GetProtectedString(const IniFile& ini, std::string_view section, std::string_view key,
                               size_t size = 260);
bool WriteProtectedString(IniFile& ini, std::string_view section, std::string_view key, std::string_view secret,
                          std::string* error = nullptr);

}  // namespace qel
