// The record-file exports of QELPlayer: opening a file on a port, reading it
// into an application's sink, positioning and measuring. They follow the port
// rules of every export: a port outside 0..255 stores PLAYER_ERR_PARAM, a port
// without a player PLAYER_ERR_PORT_EMPTY; a refusal by the player stores nothing.
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "QELPlayer.h"
#include "base_player.h"
#include "file_reader.h"
#include "frame_record.h"
#include "player_core.h"
#include "port_table.h"

using qel::player::CPortTable;
using qel::player::CQELBasePlayer;
using qel::player::PortPlayer;
using qel::player::Ports;
using qel::player::SetLastError;

namespace {

// Reads the 256-byte header of the file at path: 1 read, 0 the file cannot be
// opened, -1 fewer than 256 bytes.
int ReadRecordHeader(const char* path, uint8_t* header) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < qel::player::kRecordHeaderSize) {
    ssize_t n = read(fd, header + done, qel::player::kRecordHeaderSize - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == qel::player::kRecordHeaderSize ? 1 : -1;
}

}  // namespace

extern "C" {

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_OpenFile(int port, const char* path) {
  if (path == nullptr || !CPortTable::ValidPort(port)) {
    SetLastError(PLAYER_ERR_PARAM);
    return FALSE;
  }
  uint8_t header[qel::player::kRecordHeaderSize];
  int read = ReadRecordHeader(path, header);
  if (read == 0) return FALSE;
  if (read < 0) {
    SetLastError(PLAYER_ERR_HEADER_READ);
    return FALSE;
  }
  if (!qel::player::CheckRecordFileHeader(header)) {
    SetLastError(PLAYER_ERR_HEADER_INVALID);
    return FALSE;
  }
  try {
    auto player = std::make_shared<CQELBasePlayer>(port, header, std::string(path));
    Ports().Open(port, std::move(player));
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StartFileRead(int port, PlayerFileReadFun fn, intptr_t user) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  try {
    return player->StartFileRead(fn, user);
  } catch (...) {
    return FALSE;
  }
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayPos(int port) {
  auto player = PortPlayer(port);
  if (!player) return -1;
  return player->IsFilePlayer() ? player->GetPlayPos() : 0;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetPlayPos(int port, int perMille) {
  auto player = PortPlayer(port);
  return player && player->IsFilePlayer() && player->SetPlayPos(perMille);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_GetFileFrameAndTime(int port, int* frames, int* seconds) {
  auto player = PortPlayer(port);
  return player && player->GetFileFrameAndTime(frames, seconds);
}

}  // extern "C"
