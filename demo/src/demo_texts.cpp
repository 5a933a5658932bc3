// Texts and small tables of the demo.
#include "demo_texts.h"

#include <arpa/inet.h>

#include <iterator>

#include "QELAssist.h"
#include "qel/timeconv.h"
#include "qel/ui/services.h"
#include "result_text.h"

namespace qel::demo {

namespace {

// The live parameters in the order of the combo: name, code of the stream
// parameter and help text.
struct LiveParameter {
  // Shown in the combo.
  const char* name;
  // The stream-parameter code, which is not the row number: row 5 ("视频的开关") has code 10, and row
  // 19 has code 51.
  int code;
  const char* help;
};
// Sized by kLiveParameterCount (24): a 25th initializer would not compile, and with fewer rows the
// remaining entries would have null names.
const LiveParameter kLiveParameters[kLiveParameterCount] = {
    {"通道切换", 1, "通道切换(1~16; 0-当前现场; <0 表示现场切换到相应的多画面组合)"},
    {"空闲时间", 2, "空闲时间,0为不超时(0~3600)"},
    {"会话保持", 3, "会话结束后是否保持(0-不保持 1-保持)"},
    {"带宽", 4, "带宽(字节/秒)"},
    {"码流切换", 5, "0-主码流, 1-子码流[设置时无参,填0即可]"},
    {"视频的开关", 10, "视频的打开/关闭(0-关闭 1-打开)"},
    {"视频帧率", 11, "视频帧率(PAL:1-25, NTSC:1-30)"},
    {"视频码率", 12, "视频码率(64~4096 KBPS)"},
    {"视频分辨率", 13, "视频分辨率(0-CIF, 1-DCIF, 2-1/2D1, 3-2CIF 4-D1)"},
    {"滤波", 14, "滤波(0, 1, 2)"},
    {"I帧间隔", 15, "I帧间隔(25-200)"},
    {"量化值", 16, "量化值(2-31)"},
    {"生成关键帧", 20, "无参,填0即可"},
    {"视频亮度", 21, "视频亮度(0~255)"},
    {"视频对比度", 22, "视频对比度(0~255)"},
    {"视频色度", 23, "视频色度(0~255)"},
    {"伴音开关", 30, "伴音的打开/关闭(0-打开 1-关闭)"},
    {"伴音采样率", 31, "伴音的采样率"},
    {"伴音码率", 32, "伴音的码率"},
    {"云台控制", 51, "云台PTZ控制\n\n\r\t0-向上移动\n\t1-向下移动\n\t2-向左移动\n\t3-向右移动\n\t4-光圈缩小\n\t5-光圈放大\n"
         "\t6-焦距靠近\n\t7-焦距拉远\n\t8-变倍增大\n\t9-变倍减小\n\t10-自动状态\n\t11-停止控制\n\n"
         "\t12-设置预置位\n\t13-转到预置位\n\t14-删除预置位\n\n\t15-启动轨迹\n\t16-停止轨迹\n\t17-运行轨迹\n\n"
         "\t18-设置辅助\n\t19-删除辅助\n\n\t20-添加巡航点\n\t21-删除巡航点\n\n\t22-开始巡航\n\t23-结束巡航\n"},
    {"云台预置位", 52, "云台预置位(1-n)"},
    {"云台巡航路径", 53, "云台巡航路径(0-n, 0为停止)"},
    {"云台轨迹", 54, "云台轨迹 (0-1)"},
    {"云台辅助", 55, "云台辅助(1启动灯光,2停止灯光,3启动雨刷,4停止雨刷...)"},
};

const LiveParameter* LiveParameterAt(int row) {
  // Rows below 0 or from 24 on give nullptr, which the three accessors turn into "" or 0.
  return row >= 0 && row < kLiveParameterCount ? &kLiveParameters[row] : nullptr;
}

}  // namespace

std::string GetErrorText(int32_t code) {
  // An empty text from the table means the code is unknown.
  std::string text = config::BuiltInErrorText(code);
  return text.empty() ? "==无效错误码==" : text;
}

// The unsigned last error is converted to a signed code, so values above 0x7FFFFFFF come out
// negative.
std::string LastErrorText() { return GetErrorText(static_cast<int32_t>(QEL_DVR_GetLastError())); }

namespace {

// The ciphers are keyed together when the cipher library loads and refuse to
// run without a valid key; RC5 on a scratch block tells which it is and keeps
// no state between calls.
bool CipherKeyLoaded() {
  unsigned char block[8] = {};
  // Only the sign of the result is used; the encrypted block is thrown away.
  return QEL_ASSIST_Encrypt(CIPHER_RC5, block, sizeof block) >= 0;
}

}  // namespace

std::string LoginFailureText(DWORD code) {
  const std::string text = GetErrorText(static_cast<int32_t>(code));
  // Without a key the request is never sent; a device whose key differs drops
  // the connection, or its reply deciphers to nothing valid.
  if (code == DVR_ERR_SEND && !CipherKeyLoaded()) return text + " (本机没有有效的加密密钥, 与设备的密钥不一致)";
  // Only DVR_ERR_SEND runs the key probe; these two codes get the weaker hint without probing, and
  // every other code gets the plain text.
  if (code == DVR_ERR_SOCKET_CLOSED || code == DVR_ERR_BAD_DATA) return text + " (加密密钥可能与设备的不一致)";
  return text;
}

std::string SubtypeName(uint32_t subtype) {
  static const char* const kNames[] = {"未定义", "录像机", "2907NE", "解码器", "传输盒"};
  // Codes 0 to 4 have names, e.g. 3 gives "解码器"; 5 and above give "未知类型".
  return subtype < std::size(kNames) ? kNames[subtype] : "未知类型";
}

std::string RecorderStateName(uint32_t state) {
  struct Row {
    uint32_t mask;
    const char* text;
  };
  static const Row kRows[] = {
      {0x80000000, "网络错误"}, {0x40000000, "风扇错误"}, {0x00200000, "正在传输"}, {0x00100000, "传输启动编码"},
      {0x00080000, "窗口状态"}, {0x00040000, "硬盘错误"}, {0x00020000, ""},         {0x00010000, "移动侦测"},
      {0x00008000, "录像状态"}, {0x00004000, "播放状态"}, {0x00002000, "现场状态"}, {0x00001000, "暂停状态"},
      {0x00000800, "快退"},     {0x00000400, "快进"},     {0x00000200, "单帧"},     {0x00000100, "本段开始"},
      {0x00000080, "报警录像"}, {0x00000040, "报警前"},   {0x00000020, "定时录像"}, {0x00000010, "磁盘满"},
      {0x00000008, "备份"},     {0x00000004, "会话"},
  };
  // Rows run from the highest bit down and the first match wins: state 0x80008000 gives "网络错误",
  // not "录像状态". A state with only unlisted bits, such as 1, gives "未知状态".
  for (const Row& r : kRows) {
    if (state & r.mask) return r.text;
  }
  return "未知状态";
}

std::string AlarmTypeText(uint32_t type, uint32_t channel) {
  static const char* const kTexts[] = {
      "报告IP地址", "报警输出",   "磁盘错误", "视频丢失", "报告正常",  "视频恢复",
      "控制2907E",  "控制6300系列录像机本身", "控制6300系列上的云台设备", "视频遮挡",
      "移动侦测",   "网络故障",   "风扇故障", "时间错",   "通道错",    "磁盘满",
      "无效的链接", "ATM机器2/4通道切换", "DVR请求对讲", "卡号报警", "智能报警",
  };
  // The 21 texts are indexed from DVR_ALARM_ADDRESS_REPORT: type base+3 gives "视频丢失", and base+21
  // or more, or anything below the base, gives "未知类型".
  if (type < DVR_ALARM_ADDRESS_REPORT || type >= DVR_ALARM_ADDRESS_REPORT + std::size(kTexts)) return "未知类型";
  std::string text = kTexts[type - DVR_ALARM_ADDRESS_REPORT];
  if (type == DVR_ALARM_NETWORK_FAILURE && channel != 0) text += "恢复";
  return text;
}

std::string TransportText(int transport) {
  // Codes 1 to 4 have texts; UDP unicast and multicast are marked as not supported.
  switch (transport) {
    case 1: return "TCP传输";
    case 2: return "UDP单播(暂不支持)";
    case 3: return "UDP组播(暂不支持)";
    case 4: return "RTP传输";
    default: return "无效方式";
  }
}

int BufferCountForDelay(int delayIndex) {
  static const int kBuffers[] = {2, 5, 10, 15, 20};
  // Index 0 to 4 gives 2, 5, 10, 15 or 20 buffers, e.g. 3 gives 15. Any other index gives 5, the
  // same as index 1.
  return delayIndex >= 0 && delayIndex < static_cast<int>(std::size(kBuffers)) ? kBuffers[delayIndex] : 5;
}

const char* LiveParameterName(int row) {
  const LiveParameter* p = LiveParameterAt(row);
  return p ? p->name : "";
}
int LiveParameterCode(int row) {
  const LiveParameter* p = LiveParameterAt(row);
  return p ? p->code : 0;
}
const char* LiveParameterHelp(int row) {
  const LiveParameter* p = LiveParameterAt(row);
  return p ? p->help : "";
}

std::string DottedIp(uint32_t networkOrder) {
  in_addr a{};
  // The word is stored unchanged as s_addr, so its bytes are printed in memory order. If inet_ntop
  // fails, the zeroed buffer gives "".
  a.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string BrowseFolder(QWidget* owner, const std::string& title) {
  std::string path;
  if (!ui::GetDialogService().BrowseFolder(owner, title, &path)) return {};
  return path;
}

BOOL UnixTimeToSystemTime(uint32_t seconds, SYSTEMTIME* time) {
  // Seconds from 0x80000000 up are negative as int32_t and are refused, as is any value
  // UnixToSystemTime cannot convert.
  if (!time || static_cast<int32_t>(seconds) < 0) return FALSE;
  return UnixToSystemTime(seconds, time) ? TRUE : FALSE;
}

// GridText(3) gives "3×3".
std::string GridText(int n) { return std::to_string(n) + "×" + std::to_string(n); }

}  // namespace qel::demo
