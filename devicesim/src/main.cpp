// qel-devicesim: runs the device simulator as a program, so that the demo and
// applications built on the kit can log in to a recorder on this machine and
// watch its live streams.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QELAssist.h"
#include "qel/devicesim/devicesim.h"

namespace {

// A device's own ports: commands 3721, stream data 3720 (live streams, talk,
// playback and download), upgrade and download 3722.
constexpr uint16_t kDefaultPort = 3721;
constexpr uint16_t kDefaultDataPort = 3720;
constexpr uint16_t kDefaultUpgradePort = 3722;
// Length the key line must have once ReadKeyFile has trimmed trailing carriage returns and spaces;
// leading spaces are kept and count toward it.
constexpr size_t kKeyLength = 16;
// The program serves for hours and nobody reads its request log back: it
// keeps a short recent window only.
constexpr size_t kProgramLogWindow = 64;

// Prints the option summary with the default ports filled in. --help sends it to stdout and exits
// 0; an option error sends it to stderr before exiting 2.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qel-devicesim [options]\n"
               "Plays a recorder on the device command protocol until interrupted.\n"
               "  --port N            command port (default %u; 0 picks a free one)\n"
               "  --data-port N       stream data port of live streams, and of talk, playback and\n"
               "                      download unless given their own (default %u; 0 picks a free one)\n"
               "  --playback-port N   a playback and download data port of its own (0 picks a free one)\n"
               "  --upgrade-port N    firmware upgrade data port (default %u; 0 picks a free one)\n"
               "  --talk-port N       a voice talk data port of its own (0 picks a free one)\n"
               "  --bind ADDR         IPv4 address to listen on (default 127.0.0.1)\n"
               "  --key-file FILE     file holding the 16-character cipher key\n"
               "                      (default: the QEL_ASSIST_KEY environment variable)\n"
               "  --users-file FILE   device users, one 'name:password[:level]' a line\n"
               "                      (default: the test account admin / 123456, level 3)\n"
               "  --device-type N     device type (default 6004)\n"
               "  --subtype N         device subtype (default 0)\n"
               "  --channels N        channels, 1 to 32 (default 4)\n"
               "  --inputs N          video inputs (default 4)\n"
               "  --disks N           disks (default 2)\n"
               "  --netcards N        network cards (default 1)\n"
               "  --serials N         serial ports (default 2)\n"
               "  --firmware TEXT     firmware version text (default V6.10B08D01)\n"
               "  --media-dir DIR     sample media made by make_media.sh\n"
               "                      (default: share/QELKit/media of the installed kit,\n"
               "                      media beside the program's folder in a build tree)\n"
               "  --main-video FILE   MPEG-4 video elementary stream of the main streams\n"
               "  --sub-video FILE    the same for the sub-streams\n"
               "  --audio FILE        MPEG-2 Layer II audio, 16 kHz mono, 32 kbit/s\n"
               "  --no-audio          streams carry no audio\n"
               "  --channel-name N:TEXT  title of channel N (UTF-8)\n"
               "  --mask N:L,T,R,B    a cover area of channel N in 352x288 coordinates (up to 4)\n"
               "  --no-video N        channel N has no video\n"
               "  --alarm-to ADDR:PORT  send an alarm every period to the alarm listener there\n"
               "                      (the demo listens on 127.0.0.1:2134; default: no alarms)\n"
               "  --alarm-period S    seconds between those alarms, 1 to 3600 (default 5)\n"
               "  --quiet             log only start-up and errors\n"
               "  --version           the kit version\n"
               "  --help              this text\n",
               kDefaultPort, kDefaultDataPort, kDefaultUpgradePort);
}

// Accepts only when the whole text is a decimal number no greater than max. from_chars refuses a
// leading '+' or space and reports overflow as an error. A partial parse fails too: "12x" stops at
// 'x', and "70000" with max 65535 is refused. *out is left untouched on any failure.
bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
  std::string_view s(text);
  unsigned long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  *out = v;
  return true;
}

// Dotted-quad IPv4 text only ("1.2.3" and host names are refused).
bool ParseIPv4Text(const std::string& text, uint32_t* addrNet) {
  // inet_pton returns 1 only for a full a.b.c.d address and writes it in network byte order. That
  // is the form sockaddr_in and BindProblem expect.
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *addrNet = a.s_addr;
  return true;
}

// Only the first line counts, so an empty file fails at getline. Trimming trailing '\r' and spaces
// lets a file saved with CRLF line ends still give exactly 16 characters.
bool ReadKeyFile(const std::string& path, std::string* key) {
  std::ifstream in(path);
  if (!in || !std::getline(in, *key)) return false;
  while (!key->empty() && (key->back() == '\r' || key->back() == ' ')) key->pop_back();
  return key->size() == kKeyLength;
}

// Reads "name:password[:level]" lines, skipping blank and '#' lines. Ids are given from 0 in the
// order lines are accepted. A single bad line fails the whole file. Entries already pushed stay in
// *users, but the caller reads into a local vector and drops it on failure. An empty result also
// fails.
bool ReadUsersFile(const std::string& path, std::vector<qel::sim::SimUser>* users) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  uint8_t id = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':');
    if (a == std::string::npos) return false;
    size_t b = line.find(':', a + 1);
    qel::sim::SimUser u;
    u.name = line.substr(0, a);
    // The password runs from after the first colon to the second, or to the end of the line. For
    // "op:pw:1": a=2 and b=5, so the name is "op" and the password is substr(3, 2) = "pw". A
    // password therefore cannot hold a colon.
    u.password = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    unsigned long level = 3;
    // The level is checked only when a third field exists, and it must be 0 to 3. "a:b:1:2" fails
    // because "1:2" is not a whole number. Without a level the user gets 3.
    if (b != std::string::npos && !ParseNumber(line.c_str() + b + 1, 3, &level)) return false;
    // The name must have 1 to 15 characters; the password may be empty but has at most 8.
    if (u.name.empty() || u.name.size() > 15 || u.password.size() > 8) return false;
    u.level = static_cast<uint8_t>(level);
    u.id = id++;
    users->push_back(u);
  }
  return !users->empty();
}

// The cipher library takes its key when it loads, from the environment; a key
// from a file is applied by starting the program again with it set. The new
// process finds the key in place and goes on without restarting.
void ApplyKey(const std::string& key, char** argv) {
  const char* current = std::getenv("QEL_ASSIST_KEY");
  // The restarted process parses --key-file again and reaches this check. Finding the same key
  // already set, it returns instead of calling execv in an endless loop.
  if (current != nullptr && key == current) return;
  ::setenv("QEL_ASSIST_KEY", key.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::fprintf(stderr, "qel-devicesim: cannot restart with the key: %s\n", std::strerror(errno));
  std::exit(2);
}

// Why a port cannot be listened on: the error of binding it now, or "" when it can be.
std::string BindProblem(uint32_t addrNet, uint16_t port) {
  // Makes a trial bind on a throwaway socket to explain a failed start. SO_REUSEADDR keeps a port
  // held only by lingering closed connections from being reported as taken. Port 0 always binds,
  // so listeners that pick a free port give "". The socket is closed at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = addrNet;
  std::string problem;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    problem = errno == EADDRINUSE ? "the port is taken by another program" : std::strerror(errno);
  }
  ::close(fd);
  return problem;
}

// "N:rest" with N a channel of 1..255.
bool ParseChannelArg(const char* text, int* channel, std::string* rest) {
  // Only the text before the first colon is the channel, so the rest may itself hold colons.
  // "2:Front door" gives channel 2 and rest "Front door". Channel 0, a missing colon, or a value
  // above 255 are refused.
  std::string s(text);
  size_t colon = s.find(':');
  unsigned long n = 0;
  if (colon == std::string::npos || !ParseNumber(s.substr(0, colon).c_str(), 255, &n) || n == 0) {
    return false;
  }
  *channel = static_cast<int>(n);
  *rest = s.substr(colon + 1);
  return true;
}

// Reads left, top, right and bottom, each 0 to 4095. The first three end at a comma and the last
// runs to the end of the text. "10,20,100" fails on the third search for a comma. *area is written
// even when false is returned because the area is empty, for example "100,20,10,80"; the caller
// rejects it then.
bool ParseArea(const std::string& text, qel::sim::SimVideoArea* area) {
  int32_t v[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? text.find(',', at) : text.size();
    unsigned long n = 0;
    if (end == std::string::npos || !ParseNumber(text.substr(at, end - at).c_str(), 4095, &n)) {
      return false;
    }
    v[i] = static_cast<int32_t>(n);
    // Moves past the comma; after the fourth field this value is not read again.
    at = end + 1;
  }
  *area = qel::sim::SimVideoArea{v[0], v[1], v[2], v[3]};
  return v[0] < v[2] && v[1] < v[3];
}

// Channels are 1-based, so channel N lives at index N-1. The vector grows to N on demand and never
// shrinks. --mask 5:... on an empty config makes five entries and returns index 4; the earlier
// ones keep their defaults. The returned reference is used before any further call, because a
// later resize could move the entries.
qel::sim::SimChannel& ChannelEntry(qel::sim::DeviceProfile* profile, int channel) {
  if (profile->channelConfig.size() < static_cast<size_t>(channel)) {
    profile->channelConfig.resize(static_cast<size_t>(channel));
  }
  return profile->channelConfig[static_cast<size_t>(channel) - 1];
}

// Where the sample media are: installed, in <datadir>/QELKit/media relative to
// the program's folder; in the build tree, in the folder "media" beside the
// program's folder. The installed place is named when neither exists.
std::string DefaultMediaDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the program's own path cannot be read, falls back to a "media" folder relative to the
  // current directory.
  if (ec) return "media";
  const std::filesystem::path installed = (exe.parent_path() / QEL_SIM_MEDIA_FROM_BIN).lexically_normal();
  const std::filesystem::path built = exe.parent_path().parent_path() / "media";
  // The installed place wins whenever it exists. The build-tree folder is chosen only when the
  // installed one is missing and it exists. On an error is_directory yields false, so the same ec
  // can be reused.
  if (!std::filesystem::is_directory(installed, ec) && std::filesystem::is_directory(built, ec)) {
    return built.string();
  }
  return installed.string();
}

// Held only around the write, so each stamped line reaches stderr whole when log lines come from
// more than one thread.
std::mutex gLogLock;
void LogLine(const std::string& line) {
  // The stamp is formed before taking the lock; localtime_r fills the caller's tm rather than
  // shared storage.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::lock_guard<std::mutex> lock(gLogLock);
  std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

}  // namespace

// Parses options into the profile and local settings, then refuses clashing ports and a missing
// key. It blocks the stop signals, then configures the simulator, loads media and starts it.
// Finally it waits for SIGINT or SIGTERM and stops. Exit status is 0 on a normal stop, 1 when
// listening fails and 2 for bad options or input.
int main(int argc, char** argv) {
  qel::sim::DeviceProfile profile;
  unsigned long port = kDefaultPort;
  unsigned long dataPort = kDefaultDataPort;
  // Playback and talk go to the data port unless given ports of their own.
  std::optional<unsigned long> playbackPort;
  unsigned long upgradePort = kDefaultUpgradePort;
  std::optional<unsigned long> talkPort;
  std::string bind = "127.0.0.1";
  bool quiet = false;
  bool mediaNamed = false;  // a media option was given: failing to load it is an error
  bool noAudio = false;
  // Computed before parsing so that --media-dir can replace it.
  std::string mediaDir = DefaultMediaDir();
  qel::sim::MediaFiles media;
  std::vector<int> noVideo;
  std::optional<qel::sim::PeriodicAlarmOptions> alarms;
  unsigned long alarmPeriodS = 5;
  // Codes start at 256 so no long option's value can equal a character getopt_long returns, such
  // as '?'.
  enum Option {
    kPort = 256, kDataPort, kPlaybackPort, kUpgradePort, kTalkPort, kBind, kKeyFile, kUsersFile, kDeviceType, kSubtype,
    kChannels, kInputs, kDisks, kNetcards, kSerials, kFirmware, kMediaDir, kMainVideo, kSubVideo, kAudio,
    kNoAudio, kChannelName, kMask, kNoVideo, kAlarmTo, kAlarmPeriod, kQuiet, kVersion, kHelp,
  };
  static const option kOptions[] = {
      {"port", required_argument, nullptr, kPort},
      {"data-port", required_argument, nullptr, kDataPort},
      {"playback-port", required_argument, nullptr, kPlaybackPort},
      {"upgrade-port", required_argument, nullptr, kUpgradePort},
      {"talk-port", required_argument, nullptr, kTalkPort},
      {"bind", required_argument, nullptr, kBind},
      {"key-file", required_argument, nullptr, kKeyFile},
      {"users-file", required_argument, nullptr, kUsersFile},
      {"device-type", required_argument, nullptr, kDeviceType},
      {"subtype", required_argument, nullptr, kSubtype},
      {"channels", required_argument, nullptr, kChannels},
      {"inputs", required_argument, nullptr, kInputs},
      {"disks", required_argument, nullptr, kDisks},
      {"netcards", required_argument, nullptr, kNetcards},
      {"serials", required_argument, nullptr, kSerials},
      {"firmware", required_argument, nullptr, kFirmware},
      {"media-dir", required_argument, nullptr, kMediaDir},
      {"main-video", required_argument, nullptr, kMainVideo},
      {"sub-video", required_argument, nullptr, kSubVideo},
      {"audio", required_argument, nullptr, kAudio},
      {"no-audio", no_argument, nullptr, kNoAudio},
      {"channel-name", required_argument, nullptr, kChannelName},
      {"mask", required_argument, nullptr, kMask},
      {"no-video", required_argument, nullptr, kNoVideo},
      {"alarm-to", required_argument, nullptr, kAlarmTo},
      {"alarm-period", required_argument, nullptr, kAlarmPeriod},
      {"quiet", no_argument, nullptr, kQuiet},
      {"version", no_argument, nullptr, kVersion},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  uint32_t bindAddr = 0;
  // The default address is parsed so BindProblem has one even without --bind; a valid --bind
  // overwrites it.
  ParseIPv4Text(bind, &bindAddr);
  ::opterr = 0;  // the messages below name the option as given
  for (;;) {
    // optind before the call indexes the argv element holding the option just parsed. Messages can
    // therefore quote it as typed, for example "--port=x".
    const int previous = ::optind;
    const int opt = getopt_long(argc, argv, "", kOptions, nullptr);
    if (opt == -1) break;
    const char* given = previous < argc ? argv[previous] : "";
    if (opt == '?') {
      // For a known long option missing its value, getopt_long sets optopt to that option's code;
      // for an unknown option it leaves 0.
      if (::optopt != 0) {
        std::fprintf(stderr, "qel-devicesim: %s needs a value\n", given);
      } else {
        std::fprintf(stderr, "qel-devicesim: unknown option %s\n", given);
      }
      Usage(stderr);
      return 2;
    }
    const char* value = ::optarg;
    unsigned long n = 0;
    // Parses the current value into n and checks it against [min, max]. On failure it prints the
    // range and the caller exits 2.
    auto number = [&](unsigned long min, unsigned long max) {
      if (ParseNumber(value, max, &n) && n >= min) return true;
      std::fprintf(stderr, "qel-devicesim: bad value for %s: %s (%lu to %lu)\n", given, value, min, max);
      return false;
    };
    switch (opt) {
      case kHelp:
        Usage(stdout);
        return 0;
      case kVersion:
        std::printf("qel-devicesim %s\n", QEL_KIT_VERSION);
        return 0;
      case kQuiet:
        quiet = true;
        break;
      case kNoAudio:
        noAudio = true;
        break;
      case kPort:
      case kDataPort:
      case kPlaybackPort:
      case kUpgradePort:
      case kTalkPort:
        // 0 is allowed here and means the listener picks a free port.
        if (!number(0, 65535)) return 2;
        // Playback and talk are optionals so that "not given" (served on the data port) is
        // distinct from an explicit 0.
        if (opt == kPlaybackPort || opt == kTalkPort) {
          (opt == kPlaybackPort ? playbackPort : talkPort) = n;
        } else {
          (opt == kPort ? port : opt == kDataPort ? dataPort : upgradePort) = n;
        }
        break;
      case kAlarmTo: {
        const std::string text = value;
        // The last colon separates address and port. The address must be dotted IPv4 text but is
        // stored as given. Port 0 is refused.
        const size_t colon = text.rfind(':');
        uint32_t addr = 0;
        unsigned long alarmPort = 0;
        if (colon == std::string::npos || !ParseIPv4Text(text.substr(0, colon), &addr) ||
            !ParseNumber(text.c_str() + colon + 1, 65535, &alarmPort) || alarmPort == 0) {
          std::fprintf(stderr, "qel-devicesim: bad value for %s: %s (ADDR:PORT, e.g. 127.0.0.1:2134)\n", given, value);
          return 2;
        }
        // A repeated --alarm-to replaces the earlier one.
        alarms.emplace();
        alarms->host = text.substr(0, colon);
        alarms->port = static_cast<uint16_t>(alarmPort);
        break;
      }
      case kAlarmPeriod:
        if (!number(1, 3600)) return 2;
        alarmPeriodS = n;
        break;
      case kBind:
        if (!ParseIPv4Text(value, &bindAddr)) {
          std::fprintf(stderr, "qel-devicesim: bad value for %s: %s (an IPv4 address a.b.c.d)\n", given, value);
          return 2;
        }
        // The text form goes to Start and the start-up log, while bindAddr feeds BindProblem.
        bind = value;
        break;
      case kMediaDir:
        mediaDir = value;
        mediaNamed = true;
        break;
      case kMainVideo:
      case kSubVideo:
      case kAudio:
        (opt == kMainVideo ? media.mainVideo : opt == kSubVideo ? media.subVideo : media.audio) = value;
        mediaNamed = true;
        break;
      case kChannelName:
      case kMask: {
        int channel = 0;
        std::string rest;
        qel::sim::SimVideoArea area;
        // The area is parsed only for --mask; --channel-name takes the rest as the title,
        // including any colons.
        if (!ParseChannelArg(value, &channel, &rest) || (opt == kMask && !ParseArea(rest, &area))) {
          std::fprintf(stderr, "qel-devicesim: bad value for %s: %s\n", given, value);
          return 2;
        }
        qel::sim::SimChannel& entry = ChannelEntry(&profile, channel);
        if (opt == kChannelName) entry.name = rest;
        // Masks accumulate per channel in the order given, while a repeated --channel-name keeps
        // the last title.
        if (opt == kMask) entry.masks.push_back(area);
        break;
      }
      case kNoVideo:
        if (!number(1, 255)) return 2;
        // Only recorded here and applied once the simulator exists, after media are loaded.
        noVideo.push_back(static_cast<int>(n));
        break;
      case kKeyFile: {
        std::string key;
        if (!ReadKeyFile(value, &key)) {
          std::fprintf(stderr, "qel-devicesim: %s does not hold a 16-character key\n", value);
          return 2;
        }
        // May replace this process; if the key is already in the environment it returns and
        // parsing goes on.
        ApplyKey(key, argv);
        break;
      }
      case kUsersFile: {
        std::vector<qel::sim::SimUser> users;
        if (!ReadUsersFile(value, &users)) {
          std::fprintf(stderr, "qel-devicesim: cannot read users from %s\n", value);
          return 2;
        }
        // The last --users-file wins; without one the profile keeps its own users.
        profile.users = users;
        break;
      }
      case kDeviceType:
      case kSubtype:
        if (!number(0, 0xFFFFFFFFul)) return 2;
        (opt == kDeviceType ? profile.deviceType : profile.deviceSubType) = static_cast<uint32_t>(n);
        break;
      case kChannels:
        if (!number(1, 32)) return 2;
        profile.channels = static_cast<uint8_t>(n);
        break;
      case kInputs:
      case kDisks:
      case kNetcards:
      case kSerials: {
        if (!number(0, 255)) return 2;
        const uint8_t v = static_cast<uint8_t>(n);
        (opt == kInputs ? profile.videoInputs : opt == kDisks ? profile.maxDisks
                                              : opt == kNetcards ? profile.networkCards : profile.serialPorts) = v;
        break;
      }
      case kFirmware:
        // strlen counts bytes, so a UTF-8 version text is limited to 39 bytes.
        if (std::strlen(value) > 39) {
          std::fprintf(stderr, "qel-devicesim: the firmware text has at most 39 characters\n");
          return 2;
        }
        profile.firmwareVersion = value;
        break;
    }
  }
  // getopt_long moves non-option words to the end, so optind here indexes the first of them.
  if (::optind < argc) {
    std::fprintf(stderr, "qel-devicesim: unexpected argument %s\n", argv[::optind]);
    Usage(stderr);
    return 2;
  }
  // Each listener needs a port of its own (0, a free one, may repeat);
  // playback and talk may name the data port, where they are served anyway.
  const bool playbackOnData = !playbackPort || (*playbackPort != 0 && *playbackPort == dataPort);
  const bool talkOnData = !talkPort || (*talkPort != 0 && *talkPort == dataPort);
  struct Listener {
    const char* option;
    const char* name;
    unsigned long port;
  };
  std::vector<Listener> listeners = {{"--port", "command", port},
                                     {"--data-port", "data", dataPort},
                                     {"--upgrade-port", "upgrade", upgradePort}};
  if (!playbackOnData) listeners.push_back({"--playback-port", "playback", *playbackPort});
  if (!talkOnData) listeners.push_back({"--talk-port", "talk", *talkPort});
  // Compares each pair of listeners. Ports given as 0 are skipped because each gets its own free
  // port. --port 5000 --upgrade-port 5000 stops here naming both options.
  for (size_t i = 0; i < listeners.size(); ++i) {
    for (size_t j = i + 1; j < listeners.size(); ++j) {
      if (listeners[i].port != 0 && listeners[i].port == listeners[j].port) {
        std::fprintf(stderr, "qel-devicesim: %s and %s both name port %lu; each needs a port of its own\n",
                     listeners[i].option, listeners[j].option, listeners[i].port);
        return 2;
      }
    }
  }

  // Without a key no packet can be read or answered: say so at once.
  unsigned char probe[8] = {};
  // Encrypting a zero buffer tests whether the cipher library loaded a key; a negative result
  // means it did not. This runs after parsing, so a --key-file restart has already happened.
  if (QEL_ASSIST_Encrypt(1, probe, sizeof probe) < 0) {
    std::fprintf(stderr,
                 "qel-devicesim: no cipher key: set QEL_ASSIST_KEY or pass --key-file\n");
    return 2;
  }

  // Signals are taken by sigwait below, not by handlers.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the simulator is built, so threads it starts inherit the mask. SIGINT and
  // SIGTERM then stay pending for sigwait in this thread instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qel::sim::DeviceSim sim(profile);
  sim.SetLogWindow(kProgramLogWindow);
  // quiet is captured by value. Start-up and error lines use LogLine or fprintf directly, so
  // --quiet does not silence them.
  sim.SetLog([quiet](const std::string& line) {
    if (!quiet) LogLine(line);
  });
  const qel::sim::MediaFiles samples = qel::sim::SampleMedia(mediaDir);
  if (media.mainVideo.empty()) media.mainVideo = samples.mainVideo;
  if (media.subVideo.empty()) media.subVideo = samples.subVideo;
  if (media.audio.empty()) media.audio = samples.audio;
  // Cleared after the sample fill-in, so --no-audio drops even an audio file named with --audio.
  if (noAudio) media.audio.clear();
  std::string why;
  // A load failure is fatal only when a media option was given; with defaults alone the simulator
  // runs without video.
  if (!sim.LoadMedia(media, &why)) {
    if (mediaNamed) {
      std::fprintf(stderr, "qel-devicesim: %s\n", why.c_str());
      return 2;
    }
    LogLine("qel-devicesim: no sample media (" + why + "): streams open but carry no video");
  }
  for (int c : noVideo) sim.SetChannelVideo(c, false);
  qel::sim::PlaybackOptions playback;
  playback.onDataPort = playbackOnData;
  // 0 when --playback-port was not given; onDataPort above says where playback is served.
  playback.port = static_cast<uint16_t>(playbackPort.value_or(0));
  sim.SetPlaybackOptions(playback);
  qel::sim::UpgradeOptions upgrade;
  upgrade.port = static_cast<uint16_t>(upgradePort);
  sim.SetUpgradeOptions(upgrade);
  qel::sim::TalkOptions talk;
  talk.onDataPort = talkOnData;
  talk.port = static_cast<uint16_t>(talkPort.value_or(0));
  sim.SetTalkOptions(talk);
  // When Start fails, each listener is probed in the order listed and the first one that cannot
  // bind is named. If all probes bind, the generic reason stays.
  if (!sim.Start(static_cast<uint16_t>(port), bind, static_cast<uint16_t>(dataPort))) {
    std::string reason = "cannot listen there";
    for (const Listener& l : listeners) {
      const std::string problem = BindProblem(bindAddr, static_cast<uint16_t>(l.port));
      if (!problem.empty()) {
        reason = std::string(l.name) + " port " + std::to_string(l.port) + ": " + problem;
        break;
      }
    }
    std::fprintf(stderr, "qel-devicesim: cannot listen on %s (%s)\n", bind.c_str(), reason.c_str());
    return 1;
  }
  // Ports are read back from the simulator rather than from the options.
  LogLine("qel-devicesim: device type " + std::to_string(profile.deviceType) + ", " +
          std::to_string(profile.channels) + " channels, firmware " + profile.firmwareVersion +
          ", " + std::to_string(profile.users.size()) + " users; command port " + bind + ":" +
          std::to_string(sim.CommandPort()) + ", data port " + std::to_string(sim.DataPort()) +
          ", playback port " + std::to_string(sim.PlaybackPort()) + ", upgrade port " +
          std::to_string(sim.UpgradePort()) + ", talk port " + std::to_string(sim.TalkPort()));
  if (alarms) {
    // Seconds become milliseconds; the largest period, 3600 s, gives 3,600,000, well within
    // uint32_t. Alarms begin only after the listeners are up.
    alarms->periodMs = static_cast<uint32_t>(alarmPeriodS * 1000);
    sim.StartPeriodicAlarms(*alarms);
  }
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives; which one is not used, as both lead to the same stop
  // and exit 0.
  sigwait(&stopSignals, &signal);
  LogLine("qel-devicesim: stopping");
  sim.Stop();
  return 0;
}
