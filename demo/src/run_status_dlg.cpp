// The run status of a logged-in device: identity, clock, uptime and load,
// and one chosen disk and channel.
#include <cstdio>
#include <initializer_list>

#include "demo_texts.h"
#include "device_dialogs.h"

namespace qel::demo {

namespace {

using ui::Kind;

enum : int {
  IDC_RS_REFRESH = 1135,
  IDC_RS_CHANNEL = 1116,
  IDC_RS_DISK = 1201,
  IDC_RS_SERIAL = 1165,
  IDC_RS_VERSION = 1166,
  IDC_RS_TIME = 1167,
  IDC_RS_UPTIME = 1168,
  IDC_RS_CPU = 1169,
  IDC_RS_STREAMS = 1170,
  IDC_RS_CHANNELS = 1171,
  IDC_RS_DISKS = 1172,
  IDC_RS_TOTAL = 1173,
  IDC_RS_DISK_EARLIEST = 1174,
  IDC_RS_FREE = 1175,
  IDC_RS_DISK_LATEST = 1176,
  IDC_RS_DISK_STATE = 1177,
  IDC_RS_RECORD = 1178,
  IDC_RS_RESOLUTION = 1179,
  IDC_RS_PICTURE = 1180,
  IDC_RS_CHAN_EARLIEST = 1181,
  IDC_RS_CODEC = 1182,
  IDC_RS_PRE_AUDIO = 1183,
  IDC_RS_AUDIO = 1184,
  IDC_RS_CHAN_LATEST = 1185,
};

struct FieldSpec {
  const char* label;
  int id;
};

// Labels and their read-only fields, two to a row in a group starting at
// top, from slot first on (slot n: row n / 2, column n % 2).
void Fields(ui::DialogTemplate& t, int top, int first, std::initializer_list<FieldSpec> fields) {
  // Slot n goes to column n % 2 and row n / 2. For example, the disk group starts at slot 1, so
  // its first field sits at x 150 in row 0 beside the combo at x 10, and slot 2 starts row 1 at x
  // 10.
  int slot = first;
  for (const FieldSpec& f : fields) {
    const int x = 10 + (slot % 2) * 140;
    const int y = top + (slot / 2) * 16;
    t.controls.push_back({Kind::Static, ui::IDC_STATIC, f.label, x, y + 2, 40, 10});
    t.controls.push_back({Kind::Edit, f.id, "", x + 42, y, 90, 13, ui::kReadOnly});
    ++slot;
  }
}

ui::DialogTemplate MakeRunStatusTemplate() {
  ui::DialogTemplate t{141, "远程DVR状态", 290, 290, {}};
  t.controls.push_back({Kind::Group, ui::IDC_STATIC, "基本信息", 5, 3, 280, 82});
  // Eight fields fill slots 0 to 7, four rows of two.
  Fields(t, 15, 0,
         {{"出厂序号", IDC_RS_SERIAL}, {"设备版本", IDC_RS_VERSION}, {"设备时间", IDC_RS_TIME},
          {"运行时间", IDC_RS_UPTIME}, {"CPU负载", IDC_RS_CPU}, {"视频流数", IDC_RS_STREAMS},
          {"通道总数", IDC_RS_CHANNELS}, {"磁盘总数", IDC_RS_DISKS}});
  t.controls.push_back({Kind::Group, ui::IDC_STATIC, "磁盘状态", 5, 88, 280, 66});
  t.controls.push_back({Kind::Combo, IDC_RS_DISK, "", 10, 100, 60, 100});
  Fields(t, 100, 1,
         {{"当前状态", IDC_RS_DISK_STATE}, {"总体容量", IDC_RS_TOTAL}, {"剩余容量", IDC_RS_FREE},
          {"最早时间", IDC_RS_DISK_EARLIEST}, {"最晚时间", IDC_RS_DISK_LATEST}});
  t.controls.push_back({Kind::Group, ui::IDC_STATIC, "通道状态", 5, 157, 280, 98});
  t.controls.push_back({Kind::Combo, IDC_RS_CHANNEL, "", 10, 169, 60, 150});
  // Starting at slot 2 leaves row 0 to the channel combo, so the eight fields fill slots 2 to 9,
  // rows 1 to 4.
  Fields(t, 169, 2,
         {{"录像类型", IDC_RS_RECORD}, {"编码格式", IDC_RS_CODEC}, {"分 辨 率", IDC_RS_RESOLUTION},
          {"预录伴音", IDC_RS_PRE_AUDIO}, {"视频画质", IDC_RS_PICTURE}, {"音频音质", IDC_RS_AUDIO},
          {"最早时间", IDC_RS_CHAN_EARLIEST}, {"最晚时间", IDC_RS_CHAN_LATEST}});
  t.controls.push_back({Kind::Button, IDC_RS_REFRESH, "刷新", 160, 266, 55, 16});
  t.controls.push_back({Kind::Button, ui::IDOK, "返回", 225, 266, 55, 16});
  return t;
}

const ui::DialogTemplate kRunStatusTemplate = MakeRunStatusTemplate();

// These bounds cap both the combo entries and the indexes FormatFields uses into struChannel and
// struDisk.
constexpr int kRunChannels = 16;  // channel entries of DVR_RUN_INFO
constexpr int kRunDisks = 8;

struct CodeText {
  int code;
  const char* text;
};
const CodeText kCodecs[] = {{0, "未知"}, {1, "MPEG4"}, {3, "H263"}, {4, "H264"}};
const CodeText kResolutions[] = {{0, "未知"},          {1, "DCIF(PAL)"},   {2, "CIF(PAL)"},
                                 {3, "1/2D1(PAL)"},    {4, "D1(PAL)"},     {129, "DCIF(NTSC)"},
                                 {130, "CIF(NTSC)"},   {131, "1/2D1(NTSC)"}, {132, "D1(NTSC)"}};

// Linear search over the table; a code not listed gives an empty string, so for example codec 2
// shows a blank field.
template <size_t N>
std::string Lookup(const CodeText (&table)[N], int code) {
  for (const CodeText& c : table) {
    if (c.code == code) return c.text;
  }
  return "";
}

}  // namespace

std::string RunTimeText(uint32_t unixSeconds) {
  SYSTEMTIME t{};
  // A failed conversion falls back to an all-zero SYSTEMTIME, printed as "0000-00-00 00:00:00".
  if (!UnixTimeToSystemTime(unixSeconds, &t)) t = SYSTEMTIME{};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

std::string UptimeText(uint32_t seconds) {
  char text[32];
  // Hours do not wrap at 24: for example, 90061 seconds give "25:01:01".
  std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return text;
}

std::string RecordKindsText(uint8_t bits) {
  // Bits 0 to 3 each add a name and a trailing space, so 5 gives the first and third names. A
  // value with only higher bits set, such as 16, gives an empty string rather than "无".
  if (bits == 0) return "无";
  static const char* const kNames[4] = {"手工", "定时", "侦测", "报警"};
  std::string text;
  for (int b = 0; b < 4; ++b) {
    if (bits & (1u << b)) text += std::string(kNames[b]) + " ";
  }
  return text;
}

std::string CodecText(uint8_t codec) { return Lookup(kCodecs, codec); }
std::string ResolutionText(uint8_t resolution) { return Lookup(kResolutions, resolution); }

std::string PreRecordAudioText(uint8_t bits) {
  std::string text = "无";
  // Bit 0 is the pre-record flag and bit 1 the audio flag: 1 gives "预录 ", 2 gives "伴音" alone, and
  // 3 gives both.
  if (bits & 1) text = "预录 ";
  if (bits & 2) text = std::string(bits & 1 ? "预录 " : "") + "伴音";
  return text;
}

std::string CapacityText(uint32_t value) {
  char text[32];
  // Divides by 1000, so 250000 gives "250.00 G".
  std::snprintf(text, sizeof text, "%.2f G", value / 1000.0);
  return text;
}

CDlgShowRunStatus::CDlgShowRunStatus() : Dialog(&kRunStatusTemplate) {
  OnCommand(IDC_RS_REFRESH, [this] { Refresh(); });
  // A combo change reads the selections into diskIndex_ and channelIndex_ before refreshing, so
  // FormatFields shows the new choice. The refresh button skips this read and reuses the stored
  // indexes.
  const auto chosen = [this] {
    UpdateData(true);
    Refresh();
  };
  OnNotify(ui::CBN_SELCHANGE, IDC_RS_DISK, chosen);
  OnNotify(ui::CBN_SELCHANGE, IDC_RS_CHANNEL, chosen);
}

bool CDlgShowRunStatus::OnInitDialog() {
  Dialog::OnInitDialog();
  DVR_BRIEF_INFO info{};
  // Without a login, or when the brief information cannot be read, both combos stay empty; Refresh
  // still runs afterwards.
  if (login_ && QEL_DVR_GetBriefDevInfo(login_, &info)) {
    auto* channels = Item<ui::ComboBox>(IDC_RS_CHANNEL);
    auto* disks = Item<ui::ComboBox>(IDC_RS_DISK);
    // Entries are capped at 16 channels and 8 disks even when the device reports more, so no index
    // can pass the run arrays.
    for (uint32_t c = 1; c <= info.dwChannels && c <= kRunChannels; ++c) channels->AddString("通道" + std::to_string(c));
    for (uint32_t d = 1; d <= info.dwMaxDisks && d <= kRunDisks; ++d) disks->AddString("磁盘" + std::to_string(d));
    // An empty list gets no selection (-1), which FormatFields then treats as entry 0.
    channels->SetCurSel(channels->GetCount() > 0 ? 0 : -1);
    disks->SetCurSel(disks->GetCount() > 0 ? 0 : -1);
  }
  // Runs even without a login; RefreshRunStatus then returns false and the failure box appears at
  // once.
  Refresh();
  return true;
}

void CDlgShowRunStatus::DoDataExchange(ui::DataExchange& dx) {
  dx.CBIndex(IDC_RS_DISK, diskIndex_);
  dx.CBIndex(IDC_RS_CHANNEL, channelIndex_);
  dx.Text(IDC_RS_SERIAL, serial_);
  dx.Text(IDC_RS_VERSION, version_);
  dx.Text(IDC_RS_TIME, deviceTime_);
  dx.Text(IDC_RS_UPTIME, runningTime_);
  dx.Text(IDC_RS_CPU, cpuLoad_);
  dx.Text(IDC_RS_STREAMS, streams_);
  dx.Text(IDC_RS_CHANNELS, channels_);
  dx.Text(IDC_RS_DISKS, disks_);
  dx.Text(IDC_RS_DISK_STATE, diskState_);
  dx.Text(IDC_RS_TOTAL, diskTotal_);
  dx.Text(IDC_RS_FREE, diskFree_);
  dx.Text(IDC_RS_DISK_EARLIEST, diskEarliest_);
  dx.Text(IDC_RS_DISK_LATEST, diskLatest_);
  dx.Text(IDC_RS_RECORD, recordType_);
  dx.Text(IDC_RS_CODEC, codec_);
  dx.Text(IDC_RS_RESOLUTION, resolution_);
  dx.Text(IDC_RS_PRE_AUDIO, preAudio_);
  dx.Text(IDC_RS_PICTURE, picture_);
  dx.Text(IDC_RS_AUDIO, audio_);
  dx.Text(IDC_RS_CHAN_EARLIEST, chanEarliest_);
  dx.Text(IDC_RS_CHAN_LATEST, chanLatest_);
}

void CDlgShowRunStatus::FormatFields() {
  serial_ = run_.dwSerialNumber;
  version_ = FieldText(run_.szVersion);
  deviceTime_ = RunTimeText(run_.dwDeviceTime);
  runningTime_ = UptimeText(run_.dwRunningTime);
  cpuLoad_ = run_.byCpuLoad;
  streams_ = run_.byOpenStreams;
  channels_ = run_.byChannels;
  disks_ = run_.byDisks;
  // An empty list (no device information) has no selection: its first
  // entry is shown, never the one before it.
  const int disk = diskIndex_ >= 0 && diskIndex_ < kRunDisks ? diskIndex_ : 0;
  const int channel = channelIndex_ >= 0 && channelIndex_ < kRunChannels ? channelIndex_ : 0;
  const DVR_RUN_DISK& d = run_.struDisk[disk];
  // Any non-zero state counts as active; zero means sleeping.
  diskState_ = d.dwState ? "活动" : "休眠";
  diskTotal_ = CapacityText(d.dwCapacityMB);
  diskFree_ = CapacityText(d.dwFreeMB);
  diskEarliest_ = RunTimeText(d.dwEarliestRecord);
  diskLatest_ = RunTimeText(d.dwLatestRecord);
  const DVR_RUN_CHANNEL& c = run_.struChannel[channel];
  recordType_ = RecordKindsText(c.byRecordKinds);
  codec_ = CodecText(c.byCodec);
  resolution_ = ResolutionText(c.byResolution);
  preAudio_ = PreRecordAudioText(c.byFlags);
  picture_ = "画质" + std::to_string(c.byPictureQuality);
  audio_ = "音质" + std::to_string(c.byAudioQuality);
  chanEarliest_ = RunTimeText(c.dwEarliestRecord);
  chanLatest_ = RunTimeText(c.dwLatestRecord);
}

// Returns false for a null dialog or login, or when the query fails. run_ is replaced only after a
// successful query, and then the texts are formatted and written to the controls in that order, so
// a failure leaves both the previous data and the fields as they were.
bool CDlgShowRunStatus::RefreshRunStatus(CDlgShowRunStatus* dlg, DVR_USER_HANDLE login) {
  if (!dlg || !login) return false;
  DVR_RUN_INFO run{};
  if (!QEL_DVR_GetDeviceRunInfos(login, &run)) return false;
  dlg->run_ = run;
  dlg->FormatFields();
  dlg->UpdateData(false);
  return true;
}

void CDlgShowRunStatus::Refresh() {
  // The fields keep what they showed; the failure is said once, with its reason.
  if (!RefreshRunStatus(this, login_)) MessageBox("运行状态获取失败! 错误原因:" + LastErrorText());
}

}  // namespace qel::demo
