// Where the key comes from, and what happens without one. The key is read once
// when the library loads, so each case loads a copy of the library in a fresh
// process (assist_key_probe) with its own environment and key file.
#include <QELAssist.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "blowfish.h"
#include "cipher_key.h"
#include "rc4.h"
#include "rc5.h"
#include "test_util.h"

extern char** environ;

namespace qel::assist {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ToHex;

struct ProbeRun {
  int exitStatus = -1;
  std::vector<std::string> lines;  // one per op
  std::string debug;               // the library's debug channel (stderr)
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A private folder holding a copy of the library and, optionally, a key file.
class ProbeFolder {
 public:
  ProbeFolder() {
    std::string pattern = (fs::temp_directory_path() / "qelassist-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    library_ = dir_ / fs::path(QEL_ASSIST_LIBRARY_FILE).filename();
    fs::copy_file(QEL_ASSIST_LIBRARY_FILE, library_);
  }
  ~ProbeFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ProbeFolder(const ProbeFolder&) = delete;
  ProbeFolder& operator=(const ProbeFolder&) = delete;

  const fs::path& Dir() const { return dir_; }

  void WriteKeyFile(const std::string& content) {
    std::ofstream(dir_ / "QELAssist.key", std::ios::binary) << content;
  }

  // Runs the probe over the copy with QEL_ASSIST_KEY set to `envKey`, or unset.
  ProbeRun Run(const std::optional<std::string>& envKey, const std::vector<std::string>& ops) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("QEL_ASSIST_KEY=", 0) == 0 || entry.rfind("QEL_DEBUG_FILE=", 0) == 0) continue;
      env.push_back(entry);
    }
    if (envKey) env.push_back("QEL_ASSIST_KEY=" + *envKey);
    std::vector<std::string> args = {QEL_ASSIST_PROBE_FILE, library_.string()};
    args.insert(args.end(), ops.begin(), ops.end());

    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    ProbeRun run;
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    run.debug = ReadFile(err);
    return run;
  }

 private:
  fs::path dir_;
  fs::path library_;
};

// The ops that show whether the keyed ciphers run, and under which key.
const Bytes kPlain = test::Pattern(16, 21);
const std::vector<std::string> kOps = {
    "E1:" + ToHex(kPlain), "E3:" + ToHex(kPlain), "E4:" + ToHex(kPlain),
    "D1:" + ToHex(kPlain), "E0:" + ToHex(kPlain), "M:616263",
};

// The output lines expected from kOps when the library is keyed with `key`,
// or without a key when `key` is empty.
std::vector<std::string> ExpectedLines(const std::string& key) {
  const std::string plainHex = ToHex(kPlain);
  const std::string md5 = "0 900150983cd24fb0d6963f7d28e17f72";
  if (key.empty()) {
    return {"-1 " + plainHex, "-1 " + plainHex, "-1 " + plainHex, "-1 " + plainHex, "16 " + plainHex, md5};
  }
  const Bytes k = test::FromText(key);
  Rc5Key rc5;
  Rc5Expand(rc5, k.data());
  BlowfishKey bf;
  BlowfishVariantSchedule(bf, k.data(), k.size());
  Rc4State rc4;
  Rc4Setup(rc4, k.data(), k.size());
  Bytes e1 = kPlain, e3 = kPlain, e4 = kPlain, d1 = kPlain;
  Rc5EncipherBuffer(rc5, e1.data(), e1.size());
  BlowfishVariantBuffer(bf, e3.data(), e3.size(), true);
  Rc4Apply(rc4, e4.data(), e4.size());
  Rc5DecipherBuffer(rc5, d1.data(), d1.size());
  return {"16 " + ToHex(e1), "16 " + ToHex(e3), "16 " + ToHex(e4), "16 " + ToHex(d1), "16 " + plainHex, md5};
}

struct KeySourceCase {
  const char* name;
  std::optional<std::string> envKey;
  std::optional<std::string> keyFile;
  std::string effectiveKey;  // empty: the keyed ciphers must be refused
  const char* debugMessage;  // expected in the debug channel; nullptr: nothing
};

void PrintTo(const KeySourceCase& c, std::ostream* os) { *os << c.name; }

class KeySources : public ::testing::TestWithParam<KeySourceCase> {};

TEST_P(KeySources, KeyedCiphersRunOnlyWithAValidKey) {
  const KeySourceCase& c = GetParam();
  ProbeFolder folder;
  if (c.keyFile) folder.WriteKeyFile(*c.keyFile);
  const ProbeRun run = folder.Run(c.envKey, kOps);
  ASSERT_EQ(run.exitStatus, 0) << run.debug;
  EXPECT_EQ(run.lines, ExpectedLines(c.effectiveKey));
  if (c.debugMessage == nullptr) {
    EXPECT_EQ(run.debug.find("QELAssist:"), std::string::npos) << run.debug;
  } else {
    EXPECT_NE(run.debug.find(c.debugMessage), std::string::npos) << run.debug;
    // The refused calls are reported once, not once per call.
    const size_t first = run.debug.find("refused");
    ASSERT_NE(first, std::string::npos) << run.debug;
    EXPECT_EQ(run.debug.find("refused", first + 1), std::string::npos) << run.debug;
  }
  // The key itself never reaches the debug channel.
  for (const auto& key : {c.envKey, c.keyFile}) {
    if (key && key->size() >= 8) {
      EXPECT_EQ(run.debug.find(key->substr(0, 8)), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Load, KeySources,
    ::testing::Values(
        KeySourceCase{"NoKeyAnywhere", std::nullopt, std::nullopt, "", "no cipher key"},
        KeySourceCase{"EnvironmentKey", "k3y0f16chars0k3y", std::nullopt, "k3y0f16chars0k3y", nullptr},
        KeySourceCase{"FileWithNewline", std::nullopt, "qel0test1key2abc\n", "qel0test1key2abc", nullptr},
        KeySourceCase{"FileWithoutNewline", std::nullopt, "0123456789abcdef", "0123456789abcdef", nullptr},
        KeySourceCase{"EnvironmentBeforeFile", "zyxwvutsrqponmlk", "qel0test1key2abc\n", "zyxwvutsrqponmlk",
                      nullptr},
        KeySourceCase{"EmptyEnvironmentFallsBackToFile", "", "0123456789abcdef\n", "0123456789abcdef", nullptr},
        KeySourceCase{"ShortFileKey", std::nullopt, "qel0test1key\n", "", "malformed"},
        KeySourceCase{"LongFileKey", std::nullopt, "qel0test1key2abcd\n", "", "malformed"},
        KeySourceCase{"NonAsciiFileKey", std::nullopt, "qel0test1key2ab\xc3\xa9", "", "malformed"},
        KeySourceCase{"MalformedEnvironmentIsNotReplacedByFile", "qel0test1key2ab", "0123456789abcdef", "",
                      "malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeySourceFile, AFolderInPlaceOfTheKeyFileIsNoKey) {
  ProbeFolder folder;
  fs::create_directory(folder.Dir() / "QELAssist.key");
  const ProbeRun run = folder.Run(std::nullopt, kOps);
  ASSERT_EQ(run.exitStatus, 0) << run.debug;
  EXPECT_EQ(run.lines, ExpectedLines(""));
  EXPECT_NE(run.debug.find("not a regular file"), std::string::npos) << run.debug;
}

// RC4 is one keystream per process, shared by both exports and never reset.
TEST(Rc4ProcessStream, CallsConsumeOneKeystreamFromLoad) {
  ProbeFolder folder;
  const Bytes plain = test::Pattern(10, 22);
  const Bytes key = test::FromText(test::kTestKey);
  Rc4State fresh;
  Rc4Setup(fresh, key.data(), key.size());
  Bytes stream(30, 0);
  Rc4Apply(fresh, stream.data(), stream.size());
  auto Xor = [](Bytes a, const uint8_t* b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
  };
  const Bytes cipher = Xor(plain, stream.data());
  auto Padded = [](const Bytes& b) { return ToHex(b) + std::string(2 * ((8 - b.size() % 8) % 8), '0'); };

  const ProbeRun run = folder.Run(std::string(test::kTestKey),
                                  {"E4:" + ToHex(plain), "E4:", "E4:" + ToHex(Bytes(10, 0)), "D4:" + ToHex(cipher)});
  ASSERT_EQ(run.exitStatus, 0) << run.debug;
  ASSERT_EQ(run.lines.size(), 4u);
  // The first call enciphers with the first 10 keystream bytes: a fresh state
  // applied to its output gives the plaintext back.
  EXPECT_EQ(run.lines[0], "10 " + Padded(cipher));
  // A call of length 0 consumes nothing; the next call continues at byte 10.
  EXPECT_EQ(run.lines[1], "0 ");
  EXPECT_EQ(run.lines[2], "10 " + Padded(Bytes(stream.begin() + 10, stream.begin() + 20)));
  // Deciphering the first output in a later call uses later keystream bytes,
  // so it does not give the plaintext back.
  const Bytes later = Xor(cipher, stream.data() + 20);
  EXPECT_EQ(run.lines[3], "10 " + Padded(later));
  EXPECT_NE(later, plain);
}

}  // namespace
}  // namespace qel::assist
