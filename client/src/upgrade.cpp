// Remote firmware upgrade: the start, progress and close exports, the sender
// thread of CDVRUpgrade, and the two single-command maintenance exports.
#include "upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "QELAssist.h"
#include "QELClient.h"
#include "export_shape.h"
#include "proto/commands.h"
#include "sdk_state.h"

namespace qel::client {
namespace {

// The image size travels as 32 bits: 4 GiB and more cannot be announced.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;
// A video server's front board hands out its upgrade token in the first word
// of the reply to this code (the run-information command of the device).
constexpr uint32_t kFrontBoardTokenCommand = qel::proto::CMD_GET_RUN_INFO;

// Reads exactly n bytes unless the file ends or fails first: the count read.
size_t ReadFull(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

}  // namespace

CDVRUpgrade::CDVRUpgrade(std::shared_ptr<CDVRSession> session)
    : CListedObject(session->Handle()), session_(std::move(session)) {}

CDVRUpgrade::~CDVRUpgrade() { Close(); }

DWORD CDVRUpgrade::Start(uint16_t port, uint32_t token, int imageFd, uint32_t imageSize) {
  image_ = imageFd;
  if (!data_.Connect(session_->Ip(), port)) return DVR_ERR_CONNECT;
  if (data_.Send(&token, sizeof token) != static_cast<int>(sizeof token)) return DVR_ERR_SEND;
  // An empty image is refused after the token has gone, as the device expects
  // the size to follow it.
  if (imageSize == 0) return DVR_ERR_SEND;
  imageSize_ = imageSize;
  if (data_.Send(&imageSize, sizeof imageSize) != static_cast<int>(sizeof imageSize)) return DVR_ERR_SEND;
  uint32_t answer = 0;
  if (data_.RecvExact(&answer, sizeof answer) != static_cast<int>(sizeof answer) || answer != kUpgradeAccepted) {
    return DVR_ERR_SEND;
  }
  stop_ = false;
  try {
    sender_ = std::thread([this] { SendProc(); });
  } catch (const std::system_error&) {
    return DVR_ERR_SEND;
  }
  return 0;
}

void CDVRUpgrade::CloseConnection() {
  std::lock_guard<std::mutex> lk(connMu_);
  data_.Close();
}

void CDVRUpgrade::Close() {
  {
    // Wakes a sender blocked in a wait or a send: its send fails and it ends
    // with notice 0x8041, unless it sees the stop request first.
    std::lock_guard<std::mutex> lk(connMu_);
    data_.Shutdown();
  }
  if (sender_.joinable()) {
    stop_ = true;
    sender_.join();
  }
  CloseConnection();
  if (image_ >= 0) {
    ::close(image_);
    image_ = -1;
  }
  imageSize_ = 0;
  bytesSent_ = 0;
}

int CDVRUpgrade::Progress() const {
  const uint64_t size = imageSize_.load();
  if (size == 0) return 0;
  return static_cast<int>(static_cast<uint64_t>(bytesSent_.load()) * 100 / size);
}

void CDVRUpgrade::SendProc() {
  try {
    const uint32_t notice = SendImage();
    if (notice != 0) NotifyApp(notice, Handle());
  } catch (...) {
    PrintWorkerException(Handle());
  }
  CloseConnection();
}

uint32_t CDVRUpgrade::SendImage() {
  // The image goes out in 512-byte blocks as the device reads it, but many
  // blocks to a send: one system call per 512 bytes would hold the transfer
  // to a small fraction of what the connection carries. The stop request is
  // seen between sends.
  std::vector<uint8_t> buffer(kUpgradeBlocksPerSend * kUpgradeBlockSize);
  const uint32_t size = imageSize_.load();
  MD5_CTX md5;
  QEL_ASSIST_MD5Init(&md5);
  uint32_t sent = 0;
  while (sent < size && !stop_.load()) {
    const uint32_t n = std::min<uint32_t>(size - sent, static_cast<uint32_t>(buffer.size()));
    if (ReadFull(image_, buffer.data(), n) != n) return DVR_NOTIFY_UPGRADE_FAILED;
    QEL_ASSIST_MD5Update(&md5, buffer.data(), n);
    if (data_.Send(buffer.data(), static_cast<int>(n)) != static_cast<int>(n)) return DVR_NOTIFY_UPGRADE_FAILED;
    sent += n;
    bytesSent_ = sent;
  }
  if (sent != size) return 0;  // stopped
  QEL_ASSIST_MD5Final(&md5);
  const int digestSent = data_.Send(md5.digest, static_cast<int>(kUpgradeDigestSize));
  return digestSent == static_cast<int>(kUpgradeDigestSize) ? DVR_NOTIFY_UPGRADE_SENT : DVR_NOTIFY_UPGRADE_FAILED;
}

// ---- exports ---------------------------------------------------------------------------

namespace {

// Opens an image for reading: the descriptor and its size, or the error code
// (1025 for a file that cannot be opened, is no regular file, or is too large
// for the 32-bit size of the wire).
DWORD OpenImage(const char* path, int* fd, uint32_t* size) {
  const int f = ::open(path, O_RDONLY | O_CLOEXEC);
  if (f < 0) return DVR_ERR_FILE_READ;
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxImageSize) {
    ::close(f);
    return DVR_ERR_FILE_READ;
  }
  *fd = f;
  *size = static_cast<uint32_t>(st.st_size);
  return 0;
}

DVR_UPGRADE_HANDLE StartUpgrade(DVR_USER_HANDLE user, WORD port, const char* imageFile, uint32_t tokenCommand) {
  std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (imageFile == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  int image = -1;
  uint32_t size = 0;
  DWORD result = OpenImage(imageFile, &image, &size);
  if (result != 0) {
    SetLastErr(result);
    return nullptr;
  }
  CommandReply reply;
  result = session->Request(tokenCommand, nullptr, 0, &reply);
  if (result != 0) {
    ::close(image);
    SetLastErr(result);
    return nullptr;
  }
  auto upgrade = std::make_shared<CDVRUpgrade>(session);
  result = upgrade->Start(port, reply.U32At(0), image, size);
  if (result != 0) {
    upgrade->Close();
    SetLastErr(result);
    return nullptr;
  }
  Registry().Add(ListKind::Upgrade, upgrade);
  SetLastErr(0);
  return upgrade->Handle();
}

}  // namespace
}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT DVR_UPGRADE_HANDLE QEL_CALL QEL_DVR_RemoteUpgrade(DVR_USER_HANDLE user, WORD upgradePort,
                                                            const char* imageFile) {
  return StartUpgrade(user, upgradePort, imageFile, qel::proto::CMD_REMOTE_UPGRADE);
}

QEL_EXPORT DVR_UPGRADE_HANDLE QEL_CALL QEL_DVS_FrontBoardUpgrade(DVR_USER_HANDLE user, WORD upgradePort,
                                                                const char* imageFile) {
  return StartUpgrade(user, upgradePort, imageFile, kFrontBoardTokenCommand);
}

QEL_EXPORT int QEL_CALL QEL_DVR_GetUpgradeState(DVR_UPGRADE_HANDLE handle) {
  std::shared_ptr<CDVRUpgrade> upgrade = CheckHandleAs<CDVRUpgrade>(ListKind::Upgrade, handle);
  if (!upgrade) return -1;
  SetLastErr(0);
  return upgrade->Progress();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseUpgradeHandle(DVR_UPGRADE_HANDLE handle) {
  std::shared_ptr<CListedObject> upgrade = Registry().Remove(ListKind::Upgrade, handle);
  if (!upgrade) {
    SetLastErr(DVR_ERR_UPGRADE_HANDLE);
    return FALSE;
  }
  upgrade->Close();
  SetLastErr(0);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_MakeUpgradeDisk(DVR_USER_HANDLE user) {
  return UserCommand(user, [](CDVRSession& s) { return s.Request(qel::proto::CMD_MAKE_UPGRADE_DISK); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetFlash(DVR_USER_HANDLE user) {
  return UserCommand(user, [](CDVRSession& s) { return s.Request(qel::proto::CMD_GET_FLASH); });
}

}  // extern "C"
