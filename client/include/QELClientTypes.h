/* Records that cross the QELClient exports and keep an exact byte layout:
 * packed, little-endian, sizes and offsets checked at compile time.
 * Self-contained (standard headers and qel/wintypes.h only), so that the device
 * simulator and the wire-format headers can use the same definitions. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "qel/wintypes.h"

#pragma pack(push, 1)

/* Device information handed to QEL_DVR_Login and QEL_DVR_GetBriefDevInfo (160 bytes). */
typedef struct DVR_BRIEF_INFO {
  DWORD dwHardwareVersion;   /* 0 */
  DWORD dwDeviceType;        /* 4 */
  DWORD dwDeviceSubType;     /* 8: DVR_DEVICE_SUBTYPE */
  DWORD dwRecorderState;     /* 12: DVR_RECORDER_STATE bits */
  DWORD dwPictureQuality;    /* 16: (state & 7) + 1 */
  DWORD dwSlaveProcessors;   /* 20 */
  DWORD dwChannels;          /* 24 */
  DWORD dwVideoInputs;       /* 28 */
  DWORD dwMaxDisks;          /* 32 */
  DWORD dwNetworkCards;      /* 36 */
  DWORD dwSerialPorts;       /* 40 */
  DWORD dwDeviceValue3;      /* 44: device value carried unchanged */
  DWORD dwReadVersion;       /* 48: protocol read version */
  DWORD dwWriteVersion;      /* 52 */
  char szFirmwareVersion[40]; /* 56: NUL-terminated */
  DWORD dwSoftwareVersion;   /* 96 */
  DWORD dwMultiPicture;      /* 100 */
  WORD wDeviceValue514;      /* 104: device values carried unchanged */
  WORD wDeviceValue516;      /* 106 */
  WORD wReserved108;         /* 108: not written */
  WORD wDeviceValue517;      /* 110 */
  WORD wDeviceValue518;      /* 112 */
  WORD wDeviceValue519;      /* 114 */
  WORD wDeviceValue520;      /* 116 */
  WORD wReserved118;         /* 118: not written */
  /* 120: the ten capability flags (0 or 1), in this order: new alarm structure,
   * new talk mechanism, SATA model, video-analysis model, dual stream, multiple
   * mask areas (extended channel configuration), firmware V1.30 / V3.10 before
   * B06, firmware V3.20, firmware V3.10 from B06, sub-stream configuration. */
  DWORD dwCapability[10];
} DVR_BRIEF_INFO;

/* One channel of DVR_RUN_INFO (16 bytes). */
typedef struct DVR_RUN_CHANNEL {
  BYTE byRecordKinds;   /* bits: 1 manual, 2 timer, 4 motion, 8 alarm */
  BYTE byCodec;         /* 1 MPEG-4, 3 H.263, 4 H.264 */
  BYTE byResolution;    /* 1..4 PAL, 129..132 NTSC */
  BYTE byFlags;         /* 1 pre-recording, 2 audio */
  BYTE byPictureQuality;
  BYTE byAudioQuality;
  BYTE byReserved[2];
  DWORD dwEarliestRecord; /* seconds since 1970 */
  DWORD dwLatestRecord;
} DVR_RUN_CHANNEL;

/* One disk of DVR_RUN_INFO (20 bytes). */
typedef struct DVR_RUN_DISK {
  DWORD dwState;        /* nonzero active, 0 asleep */
  DWORD dwCapacityMB;
  DWORD dwFreeMB;
  DWORD dwEarliestRecord;
  DWORD dwLatestRecord;
} DVR_RUN_DISK;

/* Run status of QEL_DVR_GetDeviceRunInfos (448 bytes). */
typedef struct DVR_RUN_INFO {
  DWORD dwSerialNumber;     /* 0 */
  char szVersion[16];       /* 4 */
  DWORD dwDeviceTime;       /* 20: seconds since 1970 */
  DWORD dwRunningTime;      /* 24: seconds */
  BYTE byCpuLoad;           /* 28 */
  BYTE byOpenStreams;       /* 29 */
  BYTE byChannels;          /* 30 */
  BYTE byDisks;             /* 31 */
  DVR_RUN_CHANNEL struChannel[16]; /* 32 */
  DVR_RUN_DISK struDisk[8];        /* 288 */
} DVR_RUN_INFO;

/* PC identity of QEL_DVR_GetDVRPCID (32 bytes; the library writes the first 30). */
typedef struct DVR_PCID {
  BYTE byData[32]; /* the first 10 characters are the product code */
} DVR_PCID;

/* One entry of the device's client-session list (64 bytes). */
typedef struct DVR_DIALOG_INFO {
  DWORD dwValue0;       /* 0: device entry 0 */
  DWORD dwValue4;       /* 4: device entry 4 */
  DWORD dwValue8;       /* 8: device entry 8 */
  DWORD dwByte20;       /* 12: device entry byte 20 */
  char szIP[16];        /* 16: device entry 12 (IPv4) as dotted text */
  DWORD dwValue16;      /* 32: device entry 16 */
  DWORD dwByte21;       /* 36: device entry byte 21 */
  DWORD dwByte22;       /* 40: device entry byte 22 */
  DWORD dwValue24;      /* 44: device entry 24 */
  SYSTEMTIME stTime;    /* 48: device entry 28, seconds since 1970 */
} DVR_DIALOG_INFO;

/* Records the library passes through unchanged; their fields are the device's. */
typedef struct DVR_DEVICE_STATUS {
  BYTE byData[40];
} DVR_DEVICE_STATUS;
typedef struct DVR_DEVICE_INFOS {
  BYTE byData[304];
} DVR_DEVICE_INFOS;
typedef struct DVR_LOAD_INFO {
  BYTE byData[116];
} DVR_LOAD_INFO;

/* ---- users, logged-in users, disks, back-end recorders ------------------------- */

/* One device user (28 bytes): QEL_DVR_GetAllUsers hands out 10 of them. */
typedef struct DVR_USER_INFO {
  char szUserName[16]; /* 0: zero-terminated, at most 15 characters */
  char szPassword[8];  /* 16: 6 characters and a terminator */
  BYTE byUserID;       /* 24 */
  BYTE byLevel;        /* 25: DVR_USER_LEVEL */
  BYTE byReserved[2];  /* 26: zero */
} DVR_USER_INFO;

/* One session logged in to the device (8 bytes): QEL_DVR_GetLoginUsers hands out 5. */
typedef struct DVR_LOGIN_USER {
  BYTE byUserID;      /* 0 */
  BYTE byLevel;       /* 1: DVR_USER_LEVEL */
  BYTE byReserved[2]; /* 2: not interpreted */
  LONG lSessionID;    /* 4: 0 marks an empty slot */
} DVR_LOGIN_USER;

/* One disk as QEL_DVR_GetDiskInfo reports it (28 bytes): the first 28 bytes of
 * the device's 32-byte entry; the other bytes are the device's. */
typedef struct DVR_DISK_ENTRY {
  BYTE byIndex;       /* 0: the disk's index counted from 0 */
  BYTE byValue1;      /* 1 */
  BYTE byPresent;     /* 2: nonzero when the disk is present */
  BYTE byData3[19];   /* 3 */
  BYTE byStartDisk;   /* 22: nonzero for the disk recordings start from */
  BYTE byData23[5];   /* 23 */
} DVR_DISK_ENTRY;

/* QEL_DVR_GetDiskInfo's record (228 bytes). */
typedef struct DVR_DISK_INFO {
  DWORD dwCount;              /* 0: present disks, counted for the query of all disks (255) only */
  DVR_DISK_ENTRY struDisk[8]; /* 4 */
} DVR_DISK_INFO;

/* Status of the back-end recorders of a video server (16 bytes, the device's values). */
typedef struct DVR_BACKEND_STATUS {
  DWORD dwValue[4];
} DVR_BACKEND_STATUS;

/* ---- configuration by type number --------------------------------------------------- */

/* The stream address of configuration types 111 / 112 (20 bytes); on the wire
 * it is the 32-bit IPv4 address followed by the two 16-bit values. */
typedef struct DVR_STREAM_ADDR {
  char szIP[16];  /* 0: dotted decimal, zero-terminated */
  WORD wValue1;   /* 16 */
  WORD wValue2;   /* 18 */
} DVR_STREAM_ADDR;

/* ---- stream lists ------------------------------------------------------------------- */

/* One open stream of the device, as QEL_DVR_GetVideoStreamList and
 * QEL_DVR_GetTalkStreamList hand it out (64 bytes). */
typedef struct DVR_STREAM_INFO {
  LONG lStreamID;       /* 0 */
  LONG lSessionID;      /* 4 */
  LONG lChannel;        /* 8 */
  LONG lTransport;      /* 12: DVR_TRANSPORT */
  char szSourceIP[16];  /* 16: dotted decimal, zero-terminated */
  DWORD dwSourcePort;   /* 32 */
  char szDestIP[16];    /* 36: dotted decimal, zero-terminated */
  DWORD dwDestPort;     /* 52 */
  DWORD dwState;        /* 56: DVR_STREAM_STATE */
  DWORD dwReserved;     /* 60: not written */
} DVR_STREAM_INFO;

/* ---- recording search ------------------------------------------------------------- */

/* One recording as the searches hand it out (96 bytes). The fields are the
 * device's; the library only adds 1 to the channel and disk words of the plain
 * searches (the device counts them from 0) and builds the record of the
 * analysis search from the device's shorter form. The device simulator fills
 * it as the field comments say. */
typedef struct DVR_FILE_DATA {
  BYTE byData[64];    /* 0: passed through (simulator: name text 32, u64 size 32, card number 40) */
  LONG lFileType;     /* 64 */
  DWORD dwStartTime;  /* 68: seconds since 1970 */
  LONG lChannel;      /* 72: counted from 1 */
  LONG lDisk;         /* 76: counted from 1 */
  DWORD dwValue80;    /* 80: simulator: analysis event bits (plain searches), 0 (analysis search) */
  DWORD dwEndTime;    /* 84 */
  DWORD dwFileKey1;   /* 88 */
  DWORD dwFileKey2;   /* 92 */
} DVR_FILE_DATA;

/* QEL_DVR_FindFileConvert's record (32 bytes). */
typedef struct DVR_FILE_CONVERT {
  DWORD dwDirection;    /* 0: nonzero times to offsets, 0 offsets to times */
  DWORD dwStartTime;    /* 4: seconds since 1970 */
  DWORD dwEndTime;      /* 8 */
  DWORD dwReserved;     /* 12: not used */
  uint64_t qwStartOffset; /* 16 */
  uint64_t qwEndOffset;   /* 24 */
} DVR_FILE_CONVERT;

/* The condition of an extended search (92 bytes). */
typedef struct DVR_FIND_EX_COND {
  LONG lChannel;        /* 0: 0..16 */
  DWORD dwKind;         /* 4: 0 by time, 1 by card, 2 analysis */
  DWORD dwFileType;     /* 8: below 5 (kinds 0 and 1) */
  DWORD dwAlgType;      /* 12: below 9 (kind 2) */
  DWORD dwDisk;         /* 16: 0 all disks, 1..8 one disk */
  SYSTEMTIME stStart;   /* 20 */
  SYSTEMTIME stEnd;     /* 36 */
  char szCardNumber[32];/* 52: kind 1, not empty */
  LONG lPageCount;      /* 84: written back in one-disk mode */
  LONG lFileCount;      /* 88: written back in one-disk mode */
} DVR_FIND_EX_COND;

/* ---- alarm listener ---------------------------------------------------------------- */

/* One alarm message of a device as the message callback receives it (64 bytes,
 * zero where the message does not set a field). */
typedef struct DVR_ALARM_INFO {
  DWORD dwAlarmType;    /* 0: DVR_ALARM_TYPE */
  DWORD dwChannel;      /* 4: 1-based; the lowest channel of the message's mask, 0 for none */
  BYTE byDeviceIP[4];   /* 8: the device's IPv4 address, first byte first */
  DWORD dwDeviceNumber; /* 12 */
  DWORD dwYear;         /* 16 */
  DWORD dwMonth;        /* 20 */
  DWORD dwDay;          /* 24 */
  DWORD dwHour;         /* 28 */
  DWORD dwMinute;       /* 32 */
  DWORD dwSecond;       /* 36 */
  BYTE byCardData[24];  /* 40: card number of a card-number alarm (long message) */
} DVR_ALARM_INFO;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(DVR_ALARM_INFO) == 64, "DVR_ALARM_INFO is 64 bytes");
static_assert(offsetof(DVR_ALARM_INFO, byDeviceIP) == 8);
static_assert(offsetof(DVR_ALARM_INFO, dwYear) == 16);
static_assert(offsetof(DVR_ALARM_INFO, byCardData) == 40);
static_assert(sizeof(DVR_STREAM_INFO) == 64, "DVR_STREAM_INFO is 64 bytes");
static_assert(offsetof(DVR_STREAM_INFO, szSourceIP) == 16);
static_assert(offsetof(DVR_STREAM_INFO, dwSourcePort) == 32);
static_assert(offsetof(DVR_STREAM_INFO, szDestIP) == 36);
static_assert(offsetof(DVR_STREAM_INFO, dwDestPort) == 52);
static_assert(offsetof(DVR_STREAM_INFO, dwState) == 56);
static_assert(sizeof(DVR_STREAM_ADDR) == 20, "DVR_STREAM_ADDR is 20 bytes");
static_assert(offsetof(DVR_STREAM_ADDR, wValue1) == 16);
static_assert(sizeof(DVR_BRIEF_INFO) == 160, "DVR_BRIEF_INFO is 160 bytes");
static_assert(offsetof(DVR_BRIEF_INFO, dwDeviceValue3) == 44);
static_assert(offsetof(DVR_BRIEF_INFO, szFirmwareVersion) == 56);
static_assert(offsetof(DVR_BRIEF_INFO, dwSoftwareVersion) == 96);
static_assert(offsetof(DVR_BRIEF_INFO, wDeviceValue514) == 104);
static_assert(offsetof(DVR_BRIEF_INFO, wDeviceValue517) == 110);
static_assert(offsetof(DVR_BRIEF_INFO, wDeviceValue520) == 116);
static_assert(offsetof(DVR_BRIEF_INFO, dwCapability) == 120);
static_assert(sizeof(DVR_RUN_CHANNEL) == 16);
static_assert(offsetof(DVR_RUN_CHANNEL, dwEarliestRecord) == 8);
static_assert(sizeof(DVR_RUN_DISK) == 20);
static_assert(sizeof(DVR_RUN_INFO) == 448, "DVR_RUN_INFO is 448 bytes");
static_assert(offsetof(DVR_RUN_INFO, dwDeviceTime) == 20);
static_assert(offsetof(DVR_RUN_INFO, byCpuLoad) == 28);
static_assert(offsetof(DVR_RUN_INFO, struChannel) == 32);
static_assert(offsetof(DVR_RUN_INFO, struDisk) == 288);
static_assert(sizeof(DVR_PCID) == 32);
static_assert(sizeof(DVR_DIALOG_INFO) == 64);
static_assert(offsetof(DVR_DIALOG_INFO, szIP) == 16);
static_assert(offsetof(DVR_DIALOG_INFO, dwValue16) == 32);
static_assert(offsetof(DVR_DIALOG_INFO, stTime) == 48);
static_assert(sizeof(DVR_DEVICE_STATUS) == 40);
static_assert(sizeof(DVR_DEVICE_INFOS) == 304);
static_assert(sizeof(DVR_LOAD_INFO) == 116);
static_assert(sizeof(DVR_USER_INFO) == 28, "DVR_USER_INFO is 28 bytes");
static_assert(offsetof(DVR_USER_INFO, szPassword) == 16);
static_assert(offsetof(DVR_USER_INFO, byUserID) == 24);
static_assert(offsetof(DVR_USER_INFO, byLevel) == 25);
static_assert(sizeof(DVR_LOGIN_USER) == 8, "DVR_LOGIN_USER is 8 bytes");
static_assert(offsetof(DVR_LOGIN_USER, lSessionID) == 4);
static_assert(sizeof(DVR_DISK_ENTRY) == 28, "DVR_DISK_ENTRY is 28 bytes");
static_assert(offsetof(DVR_DISK_ENTRY, byPresent) == 2);
static_assert(offsetof(DVR_DISK_ENTRY, byStartDisk) == 22);
static_assert(sizeof(DVR_DISK_INFO) == 228, "DVR_DISK_INFO is 228 bytes");
static_assert(offsetof(DVR_DISK_INFO, struDisk) == 4);
static_assert(sizeof(DVR_BACKEND_STATUS) == 16);
static_assert(sizeof(DVR_FILE_DATA) == 96, "DVR_FILE_DATA is 96 bytes");
static_assert(offsetof(DVR_FILE_DATA, lChannel) == 72);
static_assert(offsetof(DVR_FILE_DATA, dwFileKey2) == 92);
static_assert(sizeof(DVR_FILE_CONVERT) == 32, "DVR_FILE_CONVERT is 32 bytes");
static_assert(offsetof(DVR_FILE_CONVERT, qwStartOffset) == 16);
static_assert(sizeof(DVR_FIND_EX_COND) == 92, "DVR_FIND_EX_COND is 92 bytes");
static_assert(offsetof(DVR_FIND_EX_COND, szCardNumber) == 52);
static_assert(offsetof(DVR_FIND_EX_COND, lPageCount) == 84);
#endif
