// Login, device information, capability flags, keep-alive and logout.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "QELClient.h"
#include "proto/commands.h"
#include "qel/clock.h"
#include "qel/socket.h"
#include "qel/sync.h"
#include "sdk_state.h"
#include "session.h"

namespace qel::client {

namespace {

constexpr size_t kMaxHostText = 127;

// Case-insensitive comparison in character-code order, as the firmware texts
// are compared: negative, zero or positive like strcmp.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view Head(std::string_view v, size_t k) { return v.substr(0, std::min(k, v.size())); }

// Whole-text comparison of V's first k characters with a reference.
int CompareHead(std::string_view v, size_t k, std::string_view ref) {
  return CompareNoCase(Head(v, k), ref);
}

// Comparison of at most n characters (both sides cut at n).
int CompareN(std::string_view a, std::string_view b, size_t n) {
  return CompareNoCase(Head(a, n), Head(b, n));
}

bool BeginsWith(std::string_view v, std::string_view prefix) {
  return CompareN(v, prefix, prefix.size()) == 0;
}

// V begins with the first 6 characters of ref and its first 8 are at least ref.
bool AtLeastBuild(std::string_view v, std::string_view ref) {
  return CompareN(v, ref, 6) == 0 && CompareN(v, ref, 8) >= 0;
}

// Copies text into a fixed field of n bytes, cut at `limit` characters, zero-filled.
void CopyField(char* dst, size_t n, const char* src, size_t limit) {
  std::memset(dst, 0, n);
  std::memcpy(dst, src, strnlen(src, limit));
}

// A text field that always keeps its terminator.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  CopyField(dst, N, src, N - 1);
}

// Test-only setting: "<after success ms>,<after failure ms>".
KeepAliveIntervals ParseIntervals(const char* text) {
  KeepAliveIntervals iv{10000, 3000};
  if (text == nullptr) return iv;
  char* end = nullptr;
  const unsigned long ok = std::strtoul(text, &end, 10);
  if (end == text || *end != ',') return iv;
  const char* second = end + 1;
  const unsigned long fail = std::strtoul(second, &end, 10);
  if (end == second || ok == 0 || fail == 0 || ok > 600000 || fail > 600000) return iv;
  return KeepAliveIntervals{static_cast<uint32_t>(ok), static_cast<uint32_t>(fail)};
}

// Turns a host text into dotted IPv4 text; false, with the resolver's reason
// in the debug output, when it names no IPv4 host.
bool ResolveHost(const char* host, std::string* dotted) {
  uint32_t addr = 0;
  if (ParseIPv4(host, &addr)) {
    *dotted = FormatIPv4(addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int code = ::getaddrinfo(host, nullptr, &hints, &res);
  if (code != 0 || res == nullptr) {
    QEL_CLIENT_DEBUG(2, "login: the host %s cannot be resolved: %s", host,
                     code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code));
    return false;
  }
  *dotted = FormatIPv4(reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(res);
  return true;
}

// The debug line of a failed login: only a reply's status is the device's
// refusal; the library's own codes say that no valid reply came, or that
// nothing was sent at all.
void ExplainLoginFailure(const std::string& ip, WORD port, const char* user, DWORD result) {
  const unsigned p = port;
  switch (result) {
    case DVR_ERR_SEND:
      // The cipher refuses to run without a valid key: the request never left.
      QEL_CLIENT_DEBUG(2, "login: nothing was sent to %s:%u: the request cannot be enciphered without a valid "
                       "cipher key (QEL_ASSIST_KEY or QELAssist.key)", ip.c_str(), p);
      break;
    case DVR_ERR_SOCKET_CLOSED:
      // A device drops the connection of a request that does not decipher.
      QEL_CLIENT_DEBUG(2, "login: %s:%u closed the connection without a reply: the device's cipher key may "
                       "differ from this one (QEL_ASSIST_KEY)", ip.c_str(), p);
      break;
    case DVR_ERR_BAD_DATA:
    case DVR_ERR_CMD_TIMEOUT:
    case DVR_ERR_SOCKET_SET:
      QEL_CLIENT_DEBUG(2, "login: no valid reply from %s:%u: error %u", ip.c_str(), p, static_cast<unsigned>(result));
      break;
    default:
      QEL_CLIENT_DEBUG(2, "login: %s:%u refused the login of %s: error %u", ip.c_str(), p, user,
                       static_cast<unsigned>(result));
      break;
  }
}

}  // namespace

KeepAliveIntervals CurrentKeepAliveIntervals() {
  return ParseIntervals(std::getenv("QEL_CLIENT_TEST_KEEPALIVE_MS"));
}

// ---- login ------------------------------------------------------------------------

DWORD CDVRSession::RequestLogin(const char* user, const char* password) {
  if (SessionId() != proto::kNoSessionId) return DVR_ERR_RELOGIN;
  if (Broken()) return DVR_ERR_SESSION_BROKEN;

  proto::LOGIN_REQUEST request{};
  // Each field is filled to its width; a text that long has no terminator.
  CopyField(request.userName, sizeof request.userName, user, sizeof request.userName);
  CopyField(request.password, sizeof request.password, password, sizeof request.password);
  CommandReply reply;
  DWORD result;
  {
    std::lock_guard<std::mutex> lk(requestLock_);
    result = SendCommand(proto::CMD_LOGIN, &request, sizeof request, &reply);
  }
  if (result != 0) return result;

  sessionId_.store(static_cast<int32_t>(reply.U32At(offsetof(proto::LOGIN_REPLY, sessionId))));
  CopyText(userName_, user);
  CopyText(password_, password);
  CopyText(ip_, connection_.ip);
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    stop_ = false;
    loginComplete_ = false;
  }
  // The thread body catches everything itself and reports it with the handle.
  keepAlive_ = std::thread([this] { KeepAliveProc(); });
  return 0;
}

void CDVRSession::LoginComplete() {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    loginComplete_ = true;
  }
  stopCv_.notify_all();
}

// ---- device information --------------------------------------------------------------

DWORD CDVRSession::RequestDeviceInfo(proto::DEVICE_INFO_REPLY* out) {
  CommandReply reply;
  const DWORD result = Request(proto::CMD_GET_DEVICE_INFO, nullptr, 0, &reply);
  if (result != 0) return result;
  proto::DEVICE_INFO_REPLY info;
  reply.CopyPayload(&info, sizeof info);
  channelCount_.store(info.channels);
  deviceType_.store(info.deviceType);
  ComputeCapabilityFlags(info);
  if (out != nullptr) *out = info;
  return 0;
}

void CDVRSession::ComputeCapabilityFlags(const proto::DEVICE_INFO_REPLY& reply) {
  const char* field = reply.firmwareVersion;
  const std::string_view v(field, strnlen(field, sizeof reply.firmwareVersion));
  uint32_t f[kCapabilityCount];
  for (int i = 0; i < kCapabilityCount; ++i) f[i] = capabilities_[i].load();

  if (reply.deviceType == proto::kDeviceType6004) {
    f[0] = CompareHead(v, 5, "V6.11") >= 0;
  } else if (reply.deviceType == proto::kDeviceType6003) {
    f[0] = 1;
  }
  f[1] = CompareHead(v, 11, "V6.10B08D01") >= 0;
  f[5] = CompareHead(v, 8, "V6.03B09") == 0;
  const int family = CompareHead(v, 5, "V6.10");
  f[2] = family >= 0;
  if (family == 0) f[5] = CompareHead(v, 8, "V6.10B09") >= 0;
  f[3] = CompareHead(v, 5, "V6.30") >= 0;
  f[4] = field[11] == 'S';

  f[6] = f[7] = f[8] = 0;
  if (BeginsWith(v, "V1.30")) {
    f[6] = 1;
  } else if (BeginsWith(v, "V3.20")) {
    f[7] = 1;
  } else if (BeginsWith(v, "V3.10")) {
    f[6] = 1;
    if (CompareN(v, "V3.10B06", 8) >= 0) {
      f[6] = 0;
      f[8] = 1;
    }
  }

  const bool subStream =
      AtLeastBuild(v, "V1.41B01") || AtLeastBuild(v, "V1.42B01") ||
      (v.size() >= 13 && CompareN(v.substr(6), "1.41B01", 5) == 0 &&
       CompareN(v.substr(6), "1.41B01", 7) >= 0) ||
      AtLeastBuild(v, "V3.10B10");
  if (subStream) f[9] = 1;

  for (int i = 0; i < kCapabilityCount; ++i) capabilities_[i].store(f[i]);
}

void CDVRSession::FillBriefInfo(const proto::DEVICE_INFO_REPLY& r, DVR_BRIEF_INFO* info) const {
  info->dwHardwareVersion = r.hardwareVersion;
  info->dwDeviceType = r.deviceType;
  info->dwDeviceSubType = r.deviceSubType;
  info->dwRecorderState = r.recorderState;
  info->dwPictureQuality = (r.recorderState & 7) + 1;
  info->dwSlaveProcessors = r.slaveProcessors;
  info->dwChannels = r.channels;
  info->dwVideoInputs = r.videoInputs;
  info->dwMaxDisks = r.maxDisks;
  info->dwNetworkCards = r.networkCards;
  info->dwSerialPorts = r.serialPorts;
  info->dwDeviceValue3 = r.deviceValue3;
  info->dwReadVersion = r.readVersion;
  info->dwWriteVersion = r.writeVersion;
  std::memset(info->szFirmwareVersion, 0, sizeof info->szFirmwareVersion);
  std::memcpy(info->szFirmwareVersion, r.firmwareVersion,
              strnlen(r.firmwareVersion, sizeof info->szFirmwareVersion - 1));
  info->dwSoftwareVersion = r.softwareVersion;
  info->dwMultiPicture = r.multiPicture;
  info->wDeviceValue514 = r.deviceValue514;
  info->wDeviceValue516 = r.deviceValue516;
  info->wDeviceValue517 = r.deviceValue517;
  info->wDeviceValue518 = r.deviceValue518;
  info->wDeviceValue519 = r.deviceValue519;
  info->wDeviceValue520 = r.deviceValue520;
  for (int i = 0; i < kCapabilityCount; ++i) info->dwCapability[i] = Capability(i);
}

// ---- keep-alive -----------------------------------------------------------------------

DWORD CDVRSession::RequestKeepAlive(uint32_t* changeCounter) {
  CommandReply reply;
  const DWORD result = Request(proto::CMD_KEEPALIVE, nullptr, 0, &reply);
  if (result == 0) *changeCounter = reply.U32At(offsetof(proto::KEEPALIVE_REPLY, changeCounter));
  return result;
}

void CDVRSession::RefreshChannelCache(bool extended) {
  CommandReply reply;
  const DWORD result =
      Request(extended ? proto::CMD_GET_CHANNEL_CONFIG_EX : proto::CMD_GET_CHANNEL_CONFIG, nullptr, 0,
              &reply);
  std::lock_guard<std::mutex> lk(cacheMu_);
  if (result != 0) {
    // A failed read is not repeated until the counter changes again; what was
    // cached before stays.
    return;
  }
  if (extended) {
    reply.CopyPayload(channelConfigEx_.data(), proto::kChannelConfigExSize);
  } else {
    reply.CopyPayload(channelConfig_.data(), proto::kChannelConfigSize);
  }
  cacheForm_ = extended ? 1 : 0;
  ++cacheGeneration_;
}

bool CDVRSession::CachedChannelConfig(void* out, uint32_t size) const {
  const int form = Capability(kCapMultiMask) != 0 ? 1 : 0;
  std::lock_guard<std::mutex> lk(cacheMu_);
  if (cacheForm_ != form) return false;
  const uint8_t* src = form ? channelConfigEx_.data() : channelConfig_.data();
  const uint32_t have = form ? proto::kChannelConfigExSize : proto::kChannelConfigSize;
  std::memcpy(out, src, std::min(size, have));
  return true;
}

bool CDVRSession::WaitStop(uint32_t ms) {
  std::unique_lock<std::mutex> lk(stopMu_);
  // On the kit's clock, so that tests can run the intervals without waiting them out.
  return qel::WaitUntilMs(lk, stopCv_, qel::NowMs() + ms, [this] { return stop_; });
}

void CDVRSession::KeepAliveProc() {
  try {
    {
      // Wait until the login has read the device information, so that the first
      // cache refresh picks the channel-configuration form the device uses.
      std::unique_lock<std::mutex> lk(stopMu_);
      stopCv_.wait(lk, [this] { return stop_ || loginComplete_; });
      if (stop_) return;
    }
    const KeepAliveIntervals intervals = CurrentKeepAliveIntervals();
    int failures = 0;
    for (;;) {
      uint32_t counter = 0;
      const DWORD result = RequestKeepAlive(&counter);
      if (result == 0) {
        failures = 0;
        // The device information read after the last refresh may have changed
        // the form the device uses: refresh then too, once.
        const int form = Capability(kCapMultiMask) != 0 ? 1 : 0;
        const bool formChanged = refreshedForm_ >= 0 && refreshedForm_ != form;
        if (counter != changeCounter_ || formChanged) {
          changeCounter_ = counter;
          refreshedForm_ = form;
          RefreshChannelCache(form != 0);
        }
      } else if (++failures >= kKeepAliveFailureLimit) {
        broken_.store(true);
        NotifyApp(DVR_NOTIFY_SESSION_LOST, Handle());
        return;
      }
      if (WaitStop(result == 0 ? intervals.afterSuccessMs : intervals.afterFailureMs)) return;
    }
  } catch (...) {
    PrintWorkerException(Handle());
  }
}

// ---- logout ----------------------------------------------------------------------------

void CDVRSession::StopKeepAlive() {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    stop_ = true;
  }
  stopCv_.notify_all();
  if (keepAlive_.joinable()) {
    if (keepAlive_.get_id() == std::this_thread::get_id()) {
      keepAlive_.detach();
    } else {
      keepAlive_.join();
    }
  }
}

DWORD CDVRSession::CloseSession() {
  if (SessionId() == proto::kNoSessionId) return DVR_ERR_NOT_LOGIN;
  StopKeepAlive();
  if (Broken()) {
    sessionId_.store(proto::kNoSessionId);
    return DVR_ERR_SESSION_BROKEN;
  }
  DWORD result;
  {
    std::lock_guard<std::mutex> lk(requestLock_);
    result = SendCommand(proto::CMD_LOGOUT, nullptr, 0, nullptr);
  }
  sessionId_.store(proto::kNoSessionId);
  return result;
}

void CDVRSession::Close() {
  CloseSession();
  std::lock_guard<std::mutex> lk(requestLock_);
  connection_.Close();
}

}  // namespace qel::client

// ---- exports ----------------------------------------------------------------------------

using namespace qel::client;

QEL_EXPORT DVR_USER_HANDLE QEL_CALL QEL_DVR_Login(const char* host, WORD port, const char* user,
                                                  const char* password, DVR_BRIEF_INFO* info) {
  if (!KitStarted()) {
    SetLastErr(DVR_ERR_NOT_INIT);
    return nullptr;
  }
  if (host == nullptr || user == nullptr || password == nullptr ||
      strnlen(host, kMaxHostText + 1) > kMaxHostText) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  std::string ip;
  if (!ResolveHost(host, &ip)) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }

  auto session = std::make_shared<CDVRSession>();
  int connectError = 0;
  if (!session->Connect(ip.c_str(), port, &connectError)) {
    QEL_CLIENT_DEBUG(2, "login: cannot connect to %s:%u: %s", ip.c_str(), static_cast<unsigned>(port),
                     std::strerror(connectError));
    SetLastErr(DVR_ERR_CONNECT);
    return nullptr;
  }
  const DWORD result = session->RequestLogin(user, password);
  if (result != 0) {
    ExplainLoginFailure(ip, port, user, result);
    session->Close();
    SetLastErr(result);
    return nullptr;
  }
  Registry().Add(ListKind::Session, session);

  if (info != nullptr) {
    qel::proto::DEVICE_INFO_REPLY reply;
    if (session->RequestDeviceInfo(&reply) == 0) session->FillBriefInfo(reply, info);
  }
  session->LoginComplete();
  SetLastErr(0);
  return session->Handle();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_Logout(DVR_USER_HANDLE user) {
  if (!CheckUserHandle(user)) return FALSE;
  std::shared_ptr<CListedObject> session;
  std::vector<std::shared_ptr<CListedObject>> owned;
  {
    HandleRegistry& reg = Registry();
    qel::LockGuard lk(reg.Lock());
    for (ListKind kind : {ListKind::Upgrade, ListKind::Playback, ListKind::RealPlay, ListKind::LogFind,
                          ListKind::FileFind, ListKind::FileFindEx}) {
      for (auto& object : reg.TakeOwnedBy(kind, user)) owned.push_back(std::move(object));
    }
    session = reg.Remove(ListKind::Session, user);
  }
  // The session's other objects first, in list order, then the session; none of
  // this waits on the network while holding the lists' lock.
  for (auto& object : owned) object->Close();
  if (!session) {
    // Another thread logged the session out in the meantime.
    SetLastErr(DVR_ERR_USER_HANDLE);
    return FALSE;
  }
  session->Close();
  SetLastErr(0);
  return TRUE;
}
