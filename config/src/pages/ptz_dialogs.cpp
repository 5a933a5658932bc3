// The preset, track and cruise dialogs. Each opens a live view of its channel
// in picture 2218 (fetched over TCP from the device's data port of the option
// context, without the time and title overlays) and closes it with its window.
#include "ptz_dialogs.h"


#include "language.h"
#include "live_picture.h"
#include "option_context.h"
#include "page_records.h"
#include "qel/clock.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kPicture = 2218;
constexpr int kUp = 2148, kDown = 2149, kLeft = 2146, kRight = 2147;
constexpr int kPtzStop = 11;
constexpr int kPresetSet = 1, kPresetDelete = 2, kPresetGoTo = 3;
constexpr int kTrackStart = 1, kTrackEnd = 2, kTrackRun = 3, kTrackStop = 4;
// How long the camera goes on before the stop that follows a stored preset.
constexpr uint32_t kPresetSettleMs = 100;

// The picture and the PTZ arrows of the preset and track dialogs.
std::vector<ui::ControlTemplate> ArrowControls(int group, std::vector<ui::ControlTemplate> rest) {
  std::vector<ui::ControlTemplate> c = {
      {Kind::Video, kPicture, "", 7, 7, 176, 144, ui::kBorder},
      {Kind::Group, group, "云台控制", 190, 4, 113, 147},
      {Kind::Button, kUp, "↑", 231, 18, 30, 14},
      {Kind::Button, kLeft, "←", 197, 36, 30, 14},
      {Kind::Button, kRight, "→", 265, 36, 30, 14},
      {Kind::Button, kDown, "↓", 231, 54, 30, 14},
  };
  c.insert(c.end(), rest.begin(), rest.end());
  c.push_back({Kind::Button, ui::IDCANCEL, "关闭", 253, 158, 50, 14});
  return c;
}

const ui::DialogTemplate kPresetTemplate = {2022, "设置预置位", 310, 178, ArrowControls(2654, {
    {Kind::Static, 2655, "预置位号", 197, 80, 40, 8},
    {Kind::Edit, 2220, "1", 240, 78, 30, 12},
    {Kind::Button, 2169, "设置", 197, 100, 45, 14},
    {Kind::Button, 2153, "删除", 250, 100, 45, 14},
})};

const ui::DialogTemplate kTrackTemplate = {2023, "设置轨迹", 310, 178, ArrowControls(2780, {
    {Kind::Button, 2151, "开始", 197, 80, 45, 14},
    {Kind::Button, 2243, "结束", 250, 80, 45, 14, ui::kDisabled},
    {Kind::Check, 2059, "预览", 197, 100, 45, 14, ui::kPushLike},
})};

constexpr int kPoint = 2033, kPreset = 2247, kSpeed = 2147, kDwell = 2150, kPath = 2168;
constexpr int kGoTo = 2244, kAddPoint = 2148, kDeletePoint = 2149, kConfirm = 2152, kRun = 2059;

const ui::DialogTemplate kCruiseTemplate = {2024, "设置巡航", 360, 178, {
    {Kind::Video, kPicture, "", 7, 7, 176, 144, ui::kBorder},
    {Kind::Group, 2656, "添加巡航路径", 190, 4, 163, 98},
    {Kind::Static, ui::IDC_STATIC, "巡航点", 197, 20, 45, 8},
    {Kind::Edit, kPoint, "1", 247, 18, 35, 12},
    {Kind::Static, ui::IDC_STATIC, "预置位号", 197, 36, 45, 8},
    {Kind::Edit, kPreset, "1", 247, 34, 35, 12},
    {Kind::Button, kGoTo, "预览", 290, 33, 45, 14},
    {Kind::Static, ui::IDC_STATIC, "巡航速度", 197, 52, 45, 8},
    {Kind::Edit, kSpeed, "1", 247, 50, 35, 12},
    {Kind::Static, ui::IDC_STATIC, "停留时间", 197, 68, 45, 8},
    {Kind::Edit, kDwell, "1", 247, 66, 35, 12},
    {Kind::Static, 2662, "秒", 286, 68, 15, 8},
    {Kind::Button, kAddPoint, "设置", 197, 83, 45, 14},
    {Kind::Button, kDeletePoint, "删除", 250, 83, 45, 14},
    {Kind::Static, 2661, "巡航路径号", 197, 114, 50, 8},
    {Kind::Combo, kPath, "", 250, 112, 40, 100},
    {Kind::Button, kConfirm, "设置", 297, 111, 45, 14},
    {Kind::Check, kRun, "预览", 197, 134, 45, 14, ui::kPushLike},
    {Kind::Button, ui::IDCANCEL, "关闭", 303, 158, 50, 14},
}};

// The number a text begins with (0 for none), as the device calls take it.
int Number(const std::string& text) { return static_cast<int>(LeadingNumber(text, INT32_MIN, INT32_MAX)); }

std::string RunText(int ticked) { return Language().GetString(ticked ? "停止" : "预览"); }

}  // namespace

// ---- the live view ----

CPtzLiveDialog::CPtzLiveDialog(const ui::DialogTemplate* tmpl, const char* className)
    : Dialog(tmpl), className_(className) {
  OnMessage(ui::WM_DESTROY, [this](WPARAM, LPARAM) {
    CloseLiveView();
    return 0;
  });
}

// A window that went with its parent sends no WM_DESTROY: the view closes with the dialog.
CPtzLiveDialog::~CPtzLiveDialog() { CloseLiveView(); }

void CPtzLiveDialog::CloseLiveView() {
  StopMove();  // the dialog closes while an arrow is held
  if (real_ != nullptr) QEL_DVR_StopRealPlay(real_);
  real_ = nullptr;
}

bool CPtzLiveDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog(className_, *this);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  user_ = ctx ? ctx->userHandle : nullptr;
  real_ = StartDialogLiveView(*this, user_, LiveViewRequest{m_nChannel, GetDlgItem(kPicture)->GetSafeHwnd(), 0, 0, this});
  return true;
}

void CPtzLiveDialog::ReportError(const std::string& message) {
  MessageBox(Language().GetString(message) + LastErrorText());
}

void CPtzLiveDialog::Inform(const std::string& message) {
  MessageBox(Language().GetString(message), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void CPtzLiveDialog::StopMove() {
  if (!moving_) return;
  moving_ = false;
  QEL_DVR_PTZControl(real_, kPtzStop);
}

void CPtzLiveDialog::StopMoveOnFocusLoss() {
  OnMessage(ui::WM_CAPTURECHANGED, [this](WPARAM, LPARAM) { return StopMove(), 0; });
  OnMessage(ui::WM_ACTIVATE, [this](WPARAM w, LPARAM) {
    if (ui::LoWord(w) == ui::WA_INACTIVE) StopMove();
    return 0;
  });
}

bool CPtzLiveDialog::ArrowMessage(const ui::PreMessage& m, bool consumeFailedPress) {
  if (m.message == ui::WM_KEYDOWN) return m.wParam == ui::VK_RETURN || m.wParam == ui::VK_ESCAPE;
  if (m.message == ui::WM_LBUTTONUP) {
    // Released anywhere: the camera stops, whatever the answer.
    moving_ = false;
    QEL_DVR_PTZControl(real_, kPtzStop);
    return false;
  }
  if (m.message != ui::WM_LBUTTONDOWN || m.control == nullptr) return false;
  static constexpr struct {
    int id, command;
  } kArrows[] = {{kUp, 0}, {kDown, 1}, {kLeft, 2}, {kRight, 3}};
  for (const auto& arrow : kArrows) {
    if (arrow.id != m.control->GetDlgCtrlID()) continue;
    if (QEL_DVR_PTZControl(real_, arrow.command)) {
      moving_ = true;
      return false;
    }
    MessageBox(LastErrorText());
    return consumeFailedPress;
  }
  return false;
}

// ---- presets ----

CDlgPreset::CDlgPreset() : CPtzLiveDialog(&kPresetTemplate, "CDlgPreset") {
  OnCommand(2169, [this] { OnSetPreset(); });
  OnCommand(2153, [this] { OnDeletePreset(); });
  StopMoveOnFocusLoss();
}

bool CDlgPreset::OnInitDialog() {
  if (auto* e = Item<ui::Edit>(2220)) e->LimitText(2);
  return CPtzLiveDialog::OnInitDialog();
}

void CDlgPreset::DoDataExchange(ui::DataExchange& dx) { dx.Text(2220, preset_); }

bool CDlgPreset::PreTranslateMessage(const ui::PreMessage& m) { return ArrowMessage(m, true); }

void CDlgPreset::OnSetPreset() {
  UpdateData(true);
  if (!QEL_DVR_PTZPresetOther(user_, m_nChannel, kPresetSet, Number(preset_))) return ReportError("设置失败!");
  // The camera goes to the stored position; stop it once it has.
  SleepMs(kPresetSettleMs);
  QEL_DVR_PTZControl(real_, kPtzStop);
  Inform("设置成功!");
}

void CDlgPreset::OnDeletePreset() {
  UpdateData(true);
  if (!QEL_DVR_PTZPresetOther(user_, m_nChannel, kPresetDelete, Number(preset_))) return ReportError("删除失败!");
  Inform("删除成功!");
}

// ---- tracks ----

CDlgTrack::CDlgTrack() : CPtzLiveDialog(&kTrackTemplate, "CDlgTrack") {
  OnCommand(2151, [this] { OnTrack(kTrackStart, true); });
  OnCommand(2243, [this] { OnTrack(kTrackEnd, false); });
  OnCommand(kRun, [this] { OnRunTrack(); });
  StopMoveOnFocusLoss();
}

void CDlgTrack::DoDataExchange(ui::DataExchange& dx) { dx.Check(kRun, run_); }

bool CDlgTrack::PreTranslateMessage(const ui::PreMessage& m) { return ArrowMessage(m, false); }

void CDlgTrack::OnTrack(int command, bool recording) {
  if (!QEL_DVR_PTZTrackCtrlOther(user_, m_nChannel, command)) return ReportError("设置失败!");
  GetDlgItem(2151)->EnableWindow(!recording);
  GetDlgItem(2243)->EnableWindow(recording);
}

void CDlgTrack::OnRunTrack() {
  UpdateData(true);
  if (!QEL_DVR_PTZTrackCtrlOther(user_, m_nChannel, run_ ? kTrackRun : kTrackStop)) {
    // The box goes back to what the device is still doing.
    CheckDlgButton(kRun, run_ ? 0 : 1);
    return ReportError("设置失败!");
  }
  SetDlgItemText(kRun, RunText(run_));
}

// ---- cruise paths ----

CDlgCruise::CDlgCruise() : CPtzLiveDialog(&kCruiseTemplate, "CDlgCruise") {
  OnCommand(kGoTo, [this] { OnGoToPreset(); });
  OnCommand(kAddPoint, [this] { OnAddPoint(); });
  OnCommand(kDeletePoint, [this] { OnDeletePoint(); });
  OnCommand(kConfirm, [this] { OnConfirmPaths(); });
  OnCommand(kRun, [this] { OnRunCruise(); });
  for (int id : {kPoint, kPreset, kSpeed}) {
    OnNotify(ui::EN_KILLFOCUS, id, [this, id] { CheckOnLeave(id, INT32_MAX); });
  }
  OnNotify(ui::EN_KILLFOCUS, kDwell, [this] { CheckOnLeave(kDwell, 600); });
}

bool CDlgCruise::OnInitDialog() {
  for (int id : {kPoint, kPreset, kSpeed}) Item<ui::Edit>(id)->LimitText(2);
  Item<ui::Edit>(kDwell)->LimitText(3);
  if (!CPtzLiveDialog::OnInitDialog() || real_ == nullptr) return true;
  const OPTION_CONTEXT* ctx = GetOptionContext();
  const int paths = ctx && ctx->briefValid ? static_cast<int>(ctx->brief.dwChannels) : 0;
  auto* combo = Item<ui::ComboBox>(kPath);
  combo->ResetContent();
  for (int i = 1; i <= paths; ++i) combo->AddString(Language().GetString(std::to_string(i)));
  combo->SetCurSel(0);
  return true;
}

void CDlgCruise::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(kPoint, point_);
  dx.Text(kPreset, preset_);
  dx.Text(kSpeed, speed_);
  dx.Text(kDwell, dwell_);
  dx.CBIndex(kPath, path_);
  dx.Check(kRun, run_);
}

// The selected path (0-based) after pulling the controls; -1 when none is.
int CDlgCruise::Path() {
  UpdateData(true);
  return path_;
}

void CDlgCruise::OnGoToPreset() {
  UpdateData(true);
  if (!QEL_DVR_PTZPresetOther(user_, m_nChannel, kPresetGoTo, Number(preset_))) ReportError("预览失败!");
}

void CDlgCruise::OnAddPoint() {
  const int path = Path();
  if (path < 0) return;  // no path to add to
  if (!QEL_DVR_PTZAddCruisePosOther(user_, m_nChannel, path, Number(point_), Number(preset_), Number(speed_),
                                    Number(dwell_))) {
    return ReportError("设置失败!");
  }
  Inform("设置成功!");
}

void CDlgCruise::OnDeletePoint() {
  const int path = Path();
  if (path < 0) return;
  if (!QEL_DVR_PTZDelCruisePosOther(user_, m_nChannel, path, Number(point_))) return ReportError("删除失败!");
  Inform("删除成功!");
}

void CDlgCruise::OnConfirmPaths() {
  UpdateData(true);
  if (!QEL_DVR_PTZConfirmCruisePath(user_)) return ReportError("设置失败!");
  Inform("设置成功!");
}

void CDlgCruise::OnRunCruise() {
  const int path = Path();
  if (path < 0) {
    // Nothing runs without a path: the box goes back.
    CheckDlgButton(kRun, run_ ? 0 : 1);
    return;
  }
  SetDlgItemText(kRun, RunText(run_));
  // Running and stopping count the paths from 1.
  if (QEL_DVR_PTZCruiseCtrlOther(user_, m_nChannel, path + 1, run_ ? 1 : 0)) return;
  ReportError("预览失败!");
  run_ = run_ ? 0 : 1;
  UpdateData(false);
  SetDlgItemText(kRun, RunText(run_));
}

// A number edit left with a value out of its range: the message, and the
// focus back on it with its text selected. The value stays as typed. The
// focus that passes through another edit on its way back (or to the message
// box) is no leaving of that edit, so two wrong edits never take turns.
void CDlgCruise::CheckOnLeave(int id, int max) {
  if (checking_ || (refocused_ != 0 && refocused_ != id)) return;
  refocused_ = 0;
  const int value = Number(GetDlgItemText(id));
  if (value > 0 && value <= max) return;
  checking_ = true;
  MessageBox(Language().GetString(max == 600 ? "请输入一个大于1~600之间的整数" : "请输入一个大于0的整数"));
  auto* edit = Item<ui::Edit>(id);
  edit->SetFocus();
  edit->SetSel(0, 3);
  refocused_ = id;
  checking_ = false;
}

}  // namespace qel::config
