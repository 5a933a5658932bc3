// CDVRUpgrade: one remote firmware upgrade. The image goes to the device's
// upgrade port over a TCP data connection, in 512-byte blocks sent by a thread
// of its own, followed by the image's MD5 digest; the application follows the
// transfer through the progress export and the notices 0x8042 (sent) and
// 0x8041 (failed).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "connection.h"
#include "handles.h"
#include "session.h"

namespace qel::client {

inline constexpr uint32_t kUpgradeBlockSize = 512;
// Blocks handed to one send.
inline constexpr uint32_t kUpgradeBlocksPerSend = 128;
inline constexpr uint32_t kUpgradeDigestSize = 16;
// The device's answer to the announced size that accepts the image.
inline constexpr uint32_t kUpgradeAccepted = 0;

class CDVRUpgrade final : public CListedObject {
 public:
  explicit CDVRUpgrade(std::shared_ptr<CDVRSession> session);
  ~CDVRUpgrade() override;

  // Connects to the device's upgrade port, hands over the token and the image
  // size, and starts the sender on the image (an open descriptor of a regular
  // file below 4 GiB, which the object takes over). 0, or 1050 / 1051; on
  // failure the caller closes the object, which closes the image.
  DWORD Start(uint16_t port, uint32_t token, int imageFd, uint32_t imageSize);
  // Stops the transfer: wakes and waits for the sender, closes the connection
  // and the image. Safe to call more than once.
  void Close() override;

  // Per cent of the image sent, 0..100, rounded down.
  int Progress() const;

 private:
  void SendProc();
  // Sends the image and its digest; the notice to give (0: none, the transfer was stopped).
  uint32_t SendImage();
  void CloseConnection();

  std::shared_ptr<CDVRSession> session_;
  DVR_CONNECTION data_;
  // Guards closing the connection (sender) against waking it (Close).
  std::mutex connMu_;
  int image_ = -1;
  std::atomic<uint32_t> imageSize_{0};
  std::atomic<uint32_t> bytesSent_{0};
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

}  // namespace qel::client
