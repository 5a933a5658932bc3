// QELPlayer: the player library of the kit. 256 player ports that take frame
// records or an MPEG program stream, play them in a window, capture pictures,
// and the Layer II audio handles that the network client library encodes its
// talk audio with.
//
// Every export returns 1 (or a handle) on success and 0, NULL or -1 on failure.
// A failing export stores the calling thread's player error (read with
// QEL_PLAYER_GetLastError); a success never clears it.
//
// Callback user values are pointer-sized (intptr_t) so that a caller can pass
// the address of its own object on 64-bit hosts as well.
#pragma once
#include <stdint.h>
#include "qel/wintypes.h"

#define QEL_PLAYER_API QEL_EXPORT

// Player errors (per thread).
#define PLAYER_ERR_PORT_EMPTY 1      // the port has no player
#define PLAYER_ERR_NO_FREE_PORT 2    // no free system port in 128..255
#define PLAYER_ERR_PARAM 3           // port out of range or argument invalid
#define PLAYER_ERR_HEADER_READ 9     // 256 header bytes could not be read from the file
#define PLAYER_ERR_HEADER_INVALID 20 // the 256 bytes are not a record-file header

// Ports 0..127 are chosen by applications; 128..255 are handed out by QEL_PLAYER_AllocSysPort.
#define QEL_PLAYER_PORT_COUNT 256
#define QEL_PLAYER_SYS_PORT_FIRST 128

// Size of the record-file / stream header that QEL_PLAYER_OpenStream takes.
#define QEL_PLAYER_HEADER_SIZE 256
// One Layer II frame (16 kHz mono, 32 kbit/s) and one block of 1152 16-bit stereo sample pairs.
#define QEL_PLAYER_AUDIO_FRAME_SIZE 288
#define QEL_PLAYER_PCM_BLOCK_SIZE 4608

// Play-control codes of QEL_PLAYER_PlayControl.
enum PLAY_CONTROL {
  PLAY_CONTROL_NORMAL = 0,
  PLAY_CONTROL_PAUSE = 1,
  PLAY_CONTROL_STEP = 2,
  PLAY_CONTROL_SLOW2 = 3,
  PLAY_CONTROL_SLOW4 = 4,
  PLAY_CONTROL_SLOW8 = 5,
  PLAY_CONTROL_SLOW16 = 6,
  PLAY_CONTROL_FAST2 = 7,
  PLAY_CONTROL_FAST4 = 8,
  PLAY_CONTROL_FAST8 = 9,
  PLAY_CONTROL_FAST16 = 10,
  PLAY_CONTROL_NO_PACING = 11,
  PLAY_CONTROL_IFRAMES = 12
};

// Capability bits of QEL_PLAYER_IsSupport.
#define PLAYER_SUPPORT_DISPLAY 0x001
#define PLAYER_SUPPORT_SOUND 0x002
#define PLAYER_SUPPORT_YV12 0x004
#define PLAYER_SUPPORT_BLIT 0x008
#define PLAYER_SUPPORT_BLIT_FOURCC 0x010
#define PLAYER_SUPPORT_SHRINK_X 0x020
#define PLAYER_SUPPORT_SHRINK_Y 0x040
#define PLAYER_SUPPORT_STRETCH_X 0x080
#define PLAYER_SUPPORT_STRETCH_Y 0x100
#define PLAYER_SUPPORT_SSE 0x200
#define PLAYER_SUPPORT_MMX 0x400

// Drawing callback: called for each picture after it is drawn into the back
// image and before it is shown (port, drawing context of the back image, OSD
// time in seconds since 1970, width and height of the drawing area, user value).
typedef void(QEL_CALL* PlayerDrawFun)(int port, HDC hdc, unsigned int osdTime, int width,
                                      int height, intptr_t user);
// Window hook: called on each present; the callee may replace *target, and the
// picture is then shown in that window.
typedef void(QEL_CALL* PlayerWndHookFun)(int port, HWND* target, intptr_t user);

// What the decode and demultiplexer callbacks are told about a frame (seven
// 32-bit values): kind 1 for video, 2 for decoded audio, 0 for other frames.
typedef struct FRAME_INFO {
  int32_t sequence;
  int32_t kind;
  int32_t iFrame;     // 1 for an I-frame, else 0
  int32_t width;
  int32_t height;
  int32_t frameRate;
  int32_t timestamp;  // seconds since 1970
} FRAME_INFO;

// Decode callback: each decoded picture (YV12, Y stride 704 at byte 0, V at
// byte 405504 and U at byte 506880 with strides 352; size 655360) or audio
// frame (16-bit PCM, 4608 bytes or 0), in place of display and sound.
typedef void(QEL_CALL* PlayerDecCallBackFun)(int port, void* data, int size, FRAME_INFO* info,
                                             intptr_t user);
// Demultiplexer callback: each queued frame but analysis records, undecoded,
// in place of decoding, display and sound.
typedef void(QEL_CALL* PlayerDemuxCallBackFun)(int port, void* data, int size, FRAME_INFO* info,
                                               intptr_t user);

// File-read sink (QEL_PLAYER_StartFileRead): called on the file-read thread
// with the 256-byte file header, then each frame record or 128 KB piece of
// program stream as read, then once with NULL and 0 at the end of the file.
typedef void(QEL_CALL* PlayerFileReadFun)(int port, void* data, int length, intptr_t user);

// Opaque audio handle of the Layer II codec exports.
typedef void* QEL_AUDIO_HANDLE;

// ---- Recorder disks ----
// A hard disk taken from a recorder and attached to the PC (a drive number
// mapped by QEL_RAW_DRIVES, see the platform's raw drive) is read, never
// written: listed, opened, its recordings searched, read in 128 KB blocks and
// downloaded into a record file.
#define QEL_PLAYER_DISK_MAX 32             // drives 0..31; at most 32 disks open at once
#define QEL_PLAYER_DISK_BLOCK_SIZE 131072  // one disk block
// QEL_PLAYER_DiskFileGetDownPos of a download that stopped because a block
// could not be read or the record file could not be written.
#define QEL_PLAYER_DISK_DOWN_FAILED (-2)

// One drive as QEL_PLAYER_DiskEnum describes it (twelve 32-bit fields).
typedef struct {
  unsigned int found;          // 1: a recorder disk was found
  unsigned int removable;      // 1: removable media
  unsigned int newKind;        // 1: "VANTOREL RECDVR" or "VANTOREL DVRBKP"
  unsigned int extraTable2;    // 1: the second extra table exists
  unsigned int extraTable1;    // 1: the first extra table exists
  unsigned int backup;         // 1: a backup disk
  unsigned int partitions;     // partition count
  unsigned int files;          // files of both parts of every partition
  unsigned int sizeLow;        // drive size in bytes, low and high 32 bits
  unsigned int sizeHigh;
  unsigned int dataSize;       // data blocks x 131072 (low 32 bits)
  unsigned int reserved;       // 0
} DISK_INFO;

// A time of the search (seconds since 1970 taken as UTC).
typedef struct {
  unsigned short year, month, day, hour, minute, second;
} DISK_TIME;

// One recording found by QEL_PLAYER_FindFile (56 bytes).
typedef struct {
  unsigned int fileNumber;     // part x 100000000 + partition x 1000000 + index
  unsigned int type;           // search type of the recording (1..4, 0)
  unsigned int channel;        // 1..17
  unsigned int state;          // state value + 1
  unsigned short start[6];     // year, month, day, hour, minute, second
  unsigned short end[6];
  unsigned int duration;       // seconds (1 when start equals end)
  unsigned int reserved;       // 0
  uint64_t length;             // duration x 131072 bytes
} DISK_FILE_ITEM;

typedef void* QEL_DISK_HANDLE;
typedef void* QEL_DISK_FIND_HANDLE;
typedef void* QEL_DISK_FILE_HANDLE;

#ifdef __cplusplus
extern "C" {
#endif

// Process-wide queries and settings.
QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_GetSDKVersion(void);
// The library's change log (GBK text).
QEL_PLAYER_API const char* QEL_CALL QEL_PLAYER_GetSDKUpdateInfos(void);
QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_IsSupport(void);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DDrawDeviceGetCount(void);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DDrawDeviceSet(int reserved1, int reserved2);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_SetDebugPara(int level, int rangeFlag);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetLastError(void);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_SetLastError(int code);

// Port table.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_AllocSysPort(void);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ReleaseSysPort(int port);

// Stream input and play control.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_OpenStream(int port, const void* header, int headerLen,
                                                  int bufCount);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_Play(int port, HWND hwnd);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_Stop(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_InputData(int port, const void* data, int length,
                                                 int reserved);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StopInput(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ResetDisplayBuf(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetDisplayBufNumber(int port, int count);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_PlayControl(int port, int code);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RefreshPlay(int port);
// The current PLAY_CONTROL code; 255 for a port out of range, 0 for an empty port.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayStat(int port);
// Gaps in the video sequence numbers up to this count are played over instead
// of waiting for the next I-frame. Negative counts are refused.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetAllowLostFrame(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetAllowLostFrame(int port, int count);
// The end of a file player's file posts message to window (wParam = port, lParam = 0).
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetFileEndMsg(int port, HWND window, UINT message);

// Display callbacks and capture.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDrawFun(int port, PlayerDrawFun fn,
                                                       intptr_t user);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterWndHookFun(int port, PlayerWndHookFun fn,
                                                          intptr_t user);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_CaptureBMPPicture(int port, const char* path);
// fn NULL is refused.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDecCallBackFun(int port, PlayerDecCallBackFun fn,
                                                              intptr_t user);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDemuxCallBackFun(int port,
                                                                PlayerDemuxCallBackFun fn,
                                                                intptr_t user);

// Play state queries.
QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_GetOSDTime(int port);
QEL_PLAYER_API const char* QEL_CALL QEL_PLAYER_GetChannelName(int port);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayedTime(int port);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayedFrames(int port);
// Frame rate and picture size (from its resolution code) of the last video
// frame taken from the queue; either size pointer may be NULL.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetCurFrameRate(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_GetPictureSize(int port, int* width, int* height);

// Writes the default 256-byte record-file header (program-stream sub-magic); NULL is ignored.
QEL_PLAYER_API void QEL_CALL QEL_PLAYER_DiskMakeFileHeader(void* header);

// Record files ("ZMT" frame records, "ZMP" program stream). OpenFile makes the
// port a file player (its last error: 9 when 256 header bytes cannot be read,
// 20 when they are not a record-file header). Play starts reading it;
// StartFileRead reads it into fn instead, without decoding. Positions are in
// per mille of the file.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_OpenFile(int port, const char* path);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StartFileRead(int port, PlayerFileReadFun fn, intptr_t user);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayPos(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetPlayPos(int port, int perMille);
// Total frames and seconds of a file player's file; either pointer may be NULL, not both.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_GetFileFrameAndTime(int port, int* frames, int* seconds);

// Sound.
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_PlaySound(int port);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StopSound(void);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetVolume(int port, int volume);
// 0..100, or -1 without a sound output.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetVolume(int port);

// Layer II audio handles (MPEG-2, 16 kHz, one channel, 32 kbit/s). pcm is one
// 4608-byte block of 1152 16-bit stereo pairs, frame one 288-byte Layer II
// frame. Encoding uses the left sample of each pair; decoding writes each
// sample to both channels and returns the PCM bytes of a frame completed by
// the 288 bytes given (4608), or 0. Input after a completed frame is kept for
// the next call, so a stream that is not aligned to frames realigns.
QEL_PLAYER_API QEL_AUDIO_HANDLE QEL_CALL QEL_PLAYER_InitAudioHandle(void);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_EncodeAudioFrame(QEL_AUDIO_HANDLE handle, const void* pcm,
                                                        void* frame);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DecodeAudioFrame(QEL_AUDIO_HANDLE handle, const void* frame,
                                                       void* pcm);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ReleaseAudioHandle(QEL_AUDIO_HANDLE handle);

// Recorder disks. Handles are never reused: a closed handle is refused.
// Search types: 0 all, 1..4 one record type, 5 by card number (cardNumber required).
QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_DiskEnum(DISK_INFO* infos);
QEL_PLAYER_API QEL_DISK_HANDLE QEL_CALL QEL_PLAYER_DiskInit(int drive);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskDeinit(QEL_DISK_HANDLE disk);
QEL_PLAYER_API QEL_DISK_FIND_HANDLE QEL_CALL QEL_PLAYER_FindFile(
    QEL_DISK_HANDLE disk, int channel, int type, int pageSize, const DISK_TIME* start,
    const DISK_TIME* end, const char* cardNumber, int* pages, int* total);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_FindNextPage(QEL_DISK_FIND_HANDLE find, int page,
                                                    DISK_FILE_ITEM* items, int* count);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_FindFileClose(QEL_DISK_FIND_HANDLE find);
QEL_PLAYER_API QEL_DISK_FILE_HANDLE QEL_CALL QEL_PLAYER_DiskFileOpen(QEL_DISK_HANDLE disk,
                                                                    unsigned int fileNumber);
QEL_PLAYER_API int64_t QEL_CALL QEL_PLAYER_DiskFileRead(QEL_DISK_FILE_HANDLE file, void* buffer,
                                                       int64_t length);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileSeekByByte(QEL_DISK_FILE_HANDLE file,
                                                          int64_t offset, int origin);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileSeekByTime(QEL_DISK_FILE_HANDLE file,
                                                          int64_t seconds, int origin);
QEL_PLAYER_API QEL_DISK_FILE_HANDLE QEL_CALL QEL_PLAYER_DiskFileDown(QEL_DISK_HANDLE disk,
                                                                    unsigned int fileNumber,
                                                                    const char* path);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DiskFileGetDownPos(QEL_DISK_FILE_HANDLE file);
QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileClose(QEL_DISK_FILE_HANDLE file);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_OpenDiskPlay(QEL_DISK_HANDLE disk, unsigned int fileNumber);
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_CloseDiskPlay(int reserved);

#ifdef __cplusplus
}
#endif
