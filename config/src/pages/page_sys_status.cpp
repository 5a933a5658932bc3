// The system status page. Identity (type 103) and time (type 105) come from
// the device; the kind, type, state, firmware and input count from the brief
// information of the option context. The device clock advances on the
// platform clock from the time read.
#include "page_sys_status.h"

#include <algorithm>
#include <iterator>

#include "option_context.h"
#include "qel/clock.h"
#include "qel/timeconv.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kKind = 2206, kType = 2203, kNumber = 2204, kName = 2207, kAddress = 2216, kFirmware = 2208;
constexpr int kRemark = 2209, kState = 2218, kClock = 2213, kInputs = 2215, kValidInputs = 2221;
constexpr int kMaxDisks = 2219, kEarliest = 2220, kLatest = 2223;
// Timer 0 redraws the clock every 500 ms, so the shown second trails the device's by at most about
// half a second.
constexpr uintptr_t kClockTimer = 0;
constexpr uint32_t kClockPeriodMs = 500;

// Rows styled kHidden start hidden, and nothing on this page shows them, including the earliest
// and latest record times that ShowRecordTimes fills in.
const ui::DialogTemplate kTemplate = {2025, "系统状态", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "设备类型:", 10, 10, 50, 8},
    {Kind::Static, kKind, "", 65, 10, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "设备型号:", 150, 10, 50, 8},
    {Kind::Static, kType, "", 205, 10, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "设备编号:", 10, 25, 50, 8},
    {Kind::Static, kNumber, "", 65, 25, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "设备名称:", 150, 25, 50, 8},
    {Kind::Static, kName, "", 205, 25, 90, 8},
    {Kind::Static, ui::IDC_STATIC, "设备地址:", 10, 40, 50, 8},
    {Kind::Static, kAddress, "", 65, 40, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "PCID:", 150, 40, 50, 8},
    {Kind::Static, 2205, "", 205, 40, 90, 8},
    {Kind::Static, ui::IDC_STATIC, "软件版本:", 10, 55, 50, 8},
    {Kind::Static, kFirmware, "", 65, 55, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "前板版本:", 150, 55, 50, 8},
    {Kind::Static, 2217, "", 205, 55, 90, 8},
    {Kind::Static, ui::IDC_STATIC, "设备备注:", 10, 70, 50, 8},
    {Kind::Static, kRemark, "", 65, 70, 230, 8},
    {Kind::Static, ui::IDC_STATIC, "录像机状态:", 10, 85, 50, 8},
    {Kind::Static, kState, "", 65, 85, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "系统时间:", 150, 85, 50, 8},
    {Kind::Static, kClock, "", 205, 85, 90, 8},
    {Kind::Static, ui::IDC_STATIC, "视频输入数:", 10, 100, 50, 8},
    {Kind::Static, kInputs, "", 65, 100, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "有效视频数:", 150, 100, 50, 8},
    {Kind::Static, kValidInputs, "", 205, 100, 80, 8},
    {Kind::Static, ui::IDC_STATIC, "硬盘数量:", 10, 120, 50, 8, ui::kHidden},
    {Kind::Static, 2210, "", 65, 120, 80, 8, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "硬盘容量:", 150, 120, 50, 8, ui::kHidden},
    {Kind::Static, 2211, "", 205, 120, 80, 8, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "最大内置硬盘数:", 10, 135, 53, 8, ui::kHidden},
    {Kind::Static, kMaxDisks, "", 65, 135, 80, 8, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "在用盘符:", 150, 135, 50, 8, ui::kHidden},
    {Kind::Combo, 2222, "", 205, 133, 80, 60, ui::kHidden | ui::kDisabled},
    {Kind::Static, ui::IDC_STATIC, "剩余容量:", 10, 150, 50, 8, ui::kHidden},
    {Kind::Static, 2214, "", 65, 150, 80, 8, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "最早录像时间:", 10, 165, 50, 8, ui::kHidden},
    {Kind::Static, kEarliest, "", 65, 165, 80, 8, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "最晚录像时间:", 150, 165, 50, 8, ui::kHidden},
    {Kind::Static, kLatest, "", 205, 165, 80, 8, ui::kHidden},
}};

// Indexed by the brief's sub-type: codes 0 to 4 get a translated name, and any larger code shows
// as its number.
const char* const kKindNames[] = {"未定义", "录像机", "2907NE", "解码器", "传输盒"};

struct StateName {
  uint32_t mask;
  const char* name;
};
// The order matters: RecorderStateName returns the first entry whose bit is set, highest bit
// first. So 0x8020 (recording plus timed recording) shows only "录像状态". Bits not listed here, such
// as 0x1, are ignored.
constexpr StateName kStateNames[] = {
    {0x80000000, "网络错误"}, {0x40000000, "风扇错误"}, {0x200000, "正在传输"}, {0x100000, "传输启动编码"},
    {0x80000, "窗口状态"},    {0x40000, "硬盘错误"},    {0x20000, "录像播放"},  {0x10000, "移动侦测"},
    {0x8000, "录像状态"},     {0x4000, "播放状态"},     {0x2000, "现场状态"},   {0x1000, "暂停状态"},
    {0x800, "快退"},          {0x400, "快进"},          {0x200, "单帧"},        {0x100, "本段开始"},
    {0x80, "报警录像"},       {0x40, "报警前"},         {0x20, "定时录像"},     {0x10, "磁盘满"},
    {0x8, "备份"},            {0x4, "会话"},
};

// Passed through the language file, so a translation may change the separators. FormatTime still
// fills year, month, day, hour, minute and second in that fixed order.
const char kTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d";

// A negative count is held to 0, which is 1970. A failed conversion gives an empty text.
std::string TimeText(int64_t seconds) {
  SYSTEMTIME t{};
  if (!UnixToSystemTime(std::max<int64_t>(seconds, 0), &t)) return "";
  return FormatTime(Language().GetString(kTimeFormat), t);
}

}  // namespace

// Unlisted state bits, or a state of 0, fall through to "未知状态".
std::string DeviceKindName(uint32_t kind) {
  if (kind < std::size(kKindNames)) return Language().GetString(kKindNames[kind]);
  return std::to_string(kind);
}

std::string RecorderStateName(uint32_t state) {
  for (const StateName& s : kStateNames) {
    if (state & s.mask) return Language().GetString(s.name);
  }
  return Language().GetString("未知状态");
}

// Renders the translated format without printf. Only "%d" is accepted, with an optional 0 flag and
// a width; "%%" gives "%". Each "%d" takes the next of the six values. Examples: "%04d" with year
// 7 gives "0007", and "%2d" with 5 gives " 5".
std::string FormatTime(const std::string& format, const SYSTEMTIME& t) {
  const int values[] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  size_t next = 0;
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool zeros = j < format.size() && format[j] == '0';
    if (zeros) ++j;
    size_t width = 0;
    // The width stops growing once it reaches 100, so a long run of digits cannot overflow it.
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 100) {
      width = width * 10 + static_cast<size_t>(format[j++] - '0');
    }
    // Any other conversion, or a seventh "%d", copies only the '%'. The scan then resumes at the
    // next character, so the flag and width digits come out as plain text.
    if (j >= format.size() || format[j] != 'd' || next == std::size(values)) {
      out += format[i];  // not a conversion this format may use: shown as it stands
      continue;
    }
    std::string digits = std::to_string(values[next++]);
    if (digits.size() < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
    out += digits;
    i = j;
  }
  return out;
}

COptPageGeneralSysStatus::COptPageGeneralSysStatus(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved) {
  // Every timer message on this page redraws the clock from the stored device time and the elapsed
  // platform time.
  OnMessage(ui::WM_TIMER, [this](WPARAM, LPARAM) -> ui::LRESULT {
    ShowClock();
    return 0;
  });
}

bool COptPageGeneralSysStatus::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageGeneralSysStatus", *this);

  Record ident;
  // The identity record holds a 32-bit number at 0, the name at 4 (16 bytes), the address at 20
  // (16 bytes) and the remark at 36 (32 bytes). The number is shown as its last four digits,
  // zero-padded: 7 gives "0007" and 12345 gives "2345".
  if (ReadRecord(user_, 103, ident, 68)) {
    const std::string number = "0000" + std::to_string(Get32(ident, 0));
    SetDlgItemText(kNumber, number.substr(number.size() - 4));
    SetDlgItemText(kName, GetTextField(ident, 4, 16));
    SetDlgItemText(kAddress, GetTextField(ident, 20, 16));
    SetDlgItemText(kRemark, GetTextField(ident, 36, 32));
  } else {
    ReportFailure(this,
                  "第一部分信息内容如下:\n　　1.设备编号\n　　2.设备名称\n　　3.设备地址\n　　4.设备备注\n"
                  "以上四项信息读取失败!");
  }

  Record time;
  // The time record holds six 16-bit fields, year to second; bytes 12 to 15 are not read. The
  // clock is first shown straight from these fields, and the timer starts only when the read
  // succeeds, so a failed read leaves the clock blank and never ticking.
  if (ReadRecord(user_, 105, time, 16)) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(Get16(time, 0));
    t.wMonth = static_cast<WORD>(Get16(time, 2));
    t.wDay = static_cast<WORD>(Get16(time, 4));
    t.wHour = static_cast<WORD>(Get16(time, 6));
    t.wMinute = static_cast<WORD>(Get16(time, 8));
    t.wSecond = static_cast<WORD>(Get16(time, 10));
    SetDlgItemText(kClock, FormatTime(Language().GetString(kTimeFormat), t));
    // A year before 1900 (or a time that is no date) runs the clock from 1970.
    int64_t seconds = 0;
    if (t.wYear < 1900 || !SystemTimeToUnix(t, &seconds)) seconds = 0;
    deviceSeconds_ = seconds;
    // Elapsed time is measured from here, after the read has returned.
    readAtMs_ = NowMs();
    SetTimer(kClockTimer, kClockPeriodMs);
  }

  const OPTION_CONTEXT* ctx = GetOptionContext();
  if (ctx && ctx->briefValid) {
    const DVR_BRIEF_INFO& b = ctx->brief;
    SetDlgItemText(kType, std::to_string(b.dwDeviceType));
    SetDlgItemText(kKind, DeviceKindName(b.dwDeviceSubType));
    SetDlgItemText(kState, RecorderStateName(b.dwRecorderState));
    SetDlgItemText(kMaxDisks, std::to_string(b.dwMaxDisks));
    SetDlgItemText(kInputs, std::to_string(b.dwVideoInputs));
    // Shows the same input count as kInputs; the brief gives no separate count of valid inputs.
    SetDlgItemText(kValidInputs, std::to_string(b.dwVideoInputs));
    SetDlgItemText(kFirmware, DeviceText(b.szFirmwareVersion, sizeof b.szFirmwareVersion));
    // Run information is fetched only for devices with the multi-mask capability or of type 6003.
    if (b.dwCapability[DVR_CAP_MULTI_MASK] != 0 || b.dwDeviceType == 6003) ShowRecordTimes();
  } else {
    ReportFailure(this,
                  "第二部分信息内容如下:\n　　1.设备类型\n　　2.录像机状态\n　　3.最大内置硬盘数\n　　4.系统时间\n"
                  "　　5.视频输入数\n　　6.软件版本号\n以上四项信息读取失败!");
  }
  return true;
}

void COptPageGeneralSysStatus::ShowRecordTimes() {
  DVR_RUN_INFO run{};
  if (!QEL_DVR_GetDeviceRunInfos(user_, &run)) return;
  uint32_t earliest = 0, latest = 0;
  // Disks missing either time are skipped. Earliest is the smallest remaining start, and latest
  // the largest remaining end. For disks (100,200), (50,0) and (80,300), the second is skipped,
  // giving 80 and 300. When no disk qualifies, both fields stay blank.
  for (const DVR_RUN_DISK& d : run.struDisk) {
    if (d.dwEarliestRecord == 0 || d.dwLatestRecord == 0) continue;
    earliest = earliest == 0 ? d.dwEarliestRecord : std::min(earliest, d.dwEarliestRecord);
    latest = std::max(latest, d.dwLatestRecord);
  }
  if (earliest == 0) return;
  SetDlgItemText(kEarliest, TimeText(earliest));
  SetDlgItemText(kLatest, TimeText(latest));
}

void COptPageGeneralSysStatus::ShowClock() {
  // Whole seconds since the read, truncated: 2.7 s after a read of 10:00:00 shows 10:00:02. From
  // here on the text comes from the Unix count, so a device year before 1900, first shown as read,
  // becomes 1970 on the first tick.
  const int64_t elapsed = static_cast<int64_t>((NowMs() - readAtMs_) / 1000);
  SetDlgItemText(kClock, TimeText(deviceSeconds_ + elapsed));
}

}  // namespace qel::config
