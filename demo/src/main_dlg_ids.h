// Control ids and command ranges of the main window.
#pragma once

namespace qel::demo {

enum MainControl : int {
  IDC_SPLIT = 1001,
  IDC_NET_DELAY = 1002,
  IDC_PTZ_UP = 1003,
  IDC_PTZ_LEFT = 1004,
  IDC_PTZ_RIGHT = 1005,
  IDC_PTZ_DOWN = 1006,
  IDC_FOCUS_FAR = 1007,   // "伸长"
  IDC_FOCUS_NEAR = 1008,  // "缩短"
  IDC_ZOOM_IN = 1009,
  IDC_ZOOM_OUT = 1010,
  IDC_IRIS_OPEN = 1011,
  IDC_IRIS_CLOSE = 1012,
  IDC_PRESET = 1014,
  IDC_LIGHT_ON = 1015,
  IDC_LIGHT_OFF = 1016,
  IDC_WIPER_ON = 1017,
  IDC_WIPER_OFF = 1018,
  IDC_PTZ_STOP = 1019,
  IDC_LIVE_PARAMETER = 1020,
  IDC_LIVE_VALUE = 1021,
  IDC_LIVE_GET = 1022,
  IDC_LIVE_SET = 1023,
  IDC_LIVE_HELP = 1024,
  IDC_DEBUG_LEVEL = 1025,
  IDC_LOG = 1026,
  IDC_CHANNEL_TITLE_SET = 1027,
  IDC_PREVIEW = 1043,
  IDC_CAPTURE = 1044,
  IDC_RECORD = 1045,
  IDC_OVERLAY = 1046,
  IDC_TALK = 1047,
  IDC_REMOTE_PANEL = 1048,
  IDC_UPGRADE = 1049,
  IDC_PLAYBACK = 1050,
  IDC_STOP_ALL = 1051,
  IDC_TIME_SYNC = 1052,
  IDC_FULL_VIEW = 1053,
  IDC_CLEAR_LOG = 1054,
  IDC_LOGIN = 1055,
  IDC_ERROR_QUERY = 1056,
  IDC_ALARM_VIEW = 1057,
  IDC_RANGE_FLAG = 1058,
  IDC_VIDEO_AREA = 1059,
  IDC_PRESET_NUMBER = 1060,
  IDC_LOGOUT = 1061,
  IDC_LOCAL_SETTINGS = 1062,
  IDC_SAVE_LOG = 1063,
  IDC_REMOTE_CONFIG = 1064,
  IDC_ABOUT = 1065,
  IDC_RUN_STATUS = 1066,
  IDC_ALARM_RECEIVE = 1150,
  IDC_CHANNEL_TITLE = 1162,
  IDC_ERROR_NUMBER = 1163,
  IDC_STANDALONE_TALK = 1497,
};

// Menu commands of the log-in and log-out buttons: "全部", then device i at first + 1 + i.
inline constexpr int kLoginAllCommand = 3000;
inline constexpr int kLogoutAllCommand = 4000;
// Menu commands of the other drop-down buttons: device i at first + 1 + i,
// first itself ("无登录") when no device is logged in.
inline constexpr int kRemoteConfigCommand = 5000;
inline constexpr int kRemotePanelCommand = 6000;
inline constexpr int kTimeSyncCommand = 7000;
inline constexpr int kRunStatusCommand = 8000;

}  // namespace qel::demo
