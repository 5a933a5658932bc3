// CPlayBack: remote playback and download of a recording on a device. The
// recording, named by two key words and a byte range, is opened on the
// session's command connection (0x07000005) and pulled over a TCP data
// connection of its own, block by block, on a receive thread. A playback feeds
// a player port (play control, seeking by per mille, a time and channel-name
// overlay, still capture, the application's drawing and window-hook
// callbacks); a download writes a file and/or hands the blocks to the data
// callback. Both report their end or failure to the application (0x8031 /
// 0x8032, 0x8021 / 0x8022) and keep their progress in `position`.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "QELClient.h"
#include "connection.h"
#include "handles.h"
#include "live_osd.h"
#include "real_play_save.h"
#include "record_header.h"
#include "session.h"

namespace qel::client {

inline constexpr uint32_t kPlaybackBlock = 0x20000;       // 128 KiB: ranges and blocks of a recording
inline constexpr uint32_t kAnalysisBlock = 0x4000;        // 16 KiB: blocks of an analysis download
inline constexpr int32_t kPositionDone = 1000;            // per mille of a finished range

// Modes of the open request.
enum class PlaybackMode : uint8_t { ByName = 0, Analysis = 1 };

class CPlayBack final : public CListedObject {
 public:
  CPlayBack(std::shared_ptr<CDVRSession> session, PlaybackMode mode);
  ~CPlayBack() override;

  // What an opening asks for; start and length already rounded to whole blocks.
  struct Range {
    uint16_t dataPort = 0;
    uint32_t key1 = 0;
    uint32_t key2 = 0;
    uint64_t start = 0;
    uint64_t length = 0;
  };
  // Opens the range on the device, connects, opens the player (playback) or
  // creates the file (download, saveFile not NULL), sends the id and starts
  // the first run: 0, or the error code. On failure the caller closes the object.
  DWORD OpenPlayback(const Range& range, HWND window);
  DWORD OpenDownload(const Range& range, const char* saveFile);
  // Ends the run and releases the player, the files and the connection.
  void Close() override;

  // ---- controls ----
  BOOL Control(DWORD code, LONG value, LONG* out);
  int32_t Position() const { return position_.load(); }
  int PlayerPort() const { return port_; }
  BOOL SaveData(const char* path);
  void StopSave();
  void SetDataCallback(DVR_REALDATA_CALLBACK callback, void* user);
  void SetWndHook(DVR_WNDHOOK_CALLBACK callback, void* user);
  void SetDrawCallback(DVR_DRAW_CALLBACK callback, void* user);
  OsdLine& TimeLine() { return osd_.time; }
  OsdLine& TitleLine() { return osd_.title; }

 private:
  // The open request (0x07000005); *id receives the playback id.
  DWORD RequestOpen(uint64_t offset, uint64_t length, uint32_t* id);
  void WritePlayBackHeader();
  // Keeps the range, opens it on the device and fills the stream header.
  DWORD OpenRange(const Range& range, uint32_t* id);
  // Connects and keeps the run's range; the id is sent by StartRun.
  DWORD Connect(uint64_t runStart, uint64_t runLength, uint32_t id);
  DWORD OpenPlayer(HWND window);
  // Sends the playback id and starts the receive thread with `position`.
  DWORD StartRun(int32_t position);
  // Ends the current run: closes the connection, releases a player waiting for
  // room, waits for the receive thread and closes the download file.
  void StopRun();
  BOOL Seek(LONG perMille);

  void ReceiveProc(uint64_t runStart, uint64_t runLength);
  void ReceiveRun(uint64_t runStart, uint64_t runLength);
  // Hands one block to every consumer; false when the download file failed.
  bool Deliver(const uint8_t* block, uint32_t n);
  void ReportFinished();
  void ReportFailed(int32_t status);

  static void QEL_CALL DrawOsd(int port, HDC dc, unsigned int osdTime, int width, int height, intptr_t user);
  static void QEL_CALL WndHook(int port, HWND* window, intptr_t user);

  std::shared_ptr<CDVRSession> session_;
  DVR_CONNECTION data_;
  uint16_t dataPort_ = 0;
  const PlaybackMode mode_;
  const uint32_t blockSize_;
  uint32_t key1_ = 0;
  uint32_t key2_ = 0;
  uint64_t rangeStart_ = 0;   // as first opened
  uint64_t rangeLength_ = 0;
  uint32_t playbackId_ = 0;
  uint64_t runStart_ = 0;     // the current run
  uint64_t runLength_ = 0;
  std::atomic<int32_t> position_{0};
  std::atomic<int> port_{-1};  // player port; -1 for a download
  HWND window_ = nullptr;
  uint8_t header_[kRecordFileHeaderSize] = {};

  std::recursive_mutex hookMu_;  // hookFn_, hookUser_
  DVR_WNDHOOK_CALLBACK hookFn_ = nullptr;
  void* hookUser_ = nullptr;

  std::thread thread_;
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> closing_{true};  // a stop or seek closes the connection (and before the first)

  // The download file: the stream header, then every block of the range.
  CRecordSaver download_;

  std::recursive_mutex dataMu_;  // dataFn_, dataUser_, headerDue_
  DVR_REALDATA_CALLBACK dataFn_ = nullptr;
  void* dataUser_ = nullptr;
  bool headerDue_ = false;

  // The save file of QEL_DVR_PlayBackSaveData (its own lock is the save lock).
  CRecordSaver save_;

  // Overlay: the time and title lines; masks and icons stay off.
  LiveOsd osd_;
  std::recursive_mutex drawMu_;  // drawFn_, drawUser_
  DVR_DRAW_CALLBACK drawFn_ = nullptr;
  void* drawUser_ = nullptr;

  bool closed_ = false;
};

}  // namespace qel::client
