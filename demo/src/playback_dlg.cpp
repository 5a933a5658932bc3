// Local file playback: the folder search and the play controls of port 0.
#include "playback_dlg.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "QELPlayer.h"
#include "demo_texts.h"
#include "main_dlg.h"
#include "qel/ui/window_host.h"
#include "qel/draw.h"
#include "qel/files.h"
#include "qel/ui/controls.h"
#include "qel/ui/services.h"
#include "qel/window.h"

namespace qel::demo {

namespace {

using ui::Kind;

// Control ids shared by the templates below and the page's handlers.
enum : int {
  IDC_PB_TAB = 1113,
  IDC_LF_PATH = 1035,
  IDC_LF_BROWSE = 1036,
  IDC_LF_SUBFOLDERS = 1038,
  IDC_LF_SEARCH = 1039,
  IDC_LF_STOP_SEARCH = 1040,
  IDC_LF_PLAY = 1123,
  IDC_LF_STOP = 1124,
  IDC_LF_SLOW = 1125,
  IDC_LF_FAST = 1126,
  IDC_LF_CAPTURE = 1127,
  IDC_LF_FIRST = 1128,
  IDC_LF_STEP = 1129,
  IDC_LF_FASTEST = 1130,
  IDC_LF_SKIP = 1131,
  IDC_LF_PAUSE = 1132,
  IDC_LF_INFO = 1134,
  IDC_LF_FILE = 1135,
  IDC_LF_LIST = 1136,
  IDC_LF_SOUND = 1137,
  IDC_LF_VIDEO = 1139,
  IDC_LF_REDIRECT = 1144,
  IDC_LF_RESTORE = 1145,
  IDC_LF_SIZE = 1146,
  IDC_LF_TIME = 1147,
  IDC_LF_CALLBACK = 1148,
  IDC_LF_POSITION = 1211,
  IDC_LF_VOLUME = 1220,
  IDC_LF_PROGRESS = 1222,
};

// Port 0 plays the chosen file; port 1 is used only by the read test, so the two never share a
// player.
constexpr int kPort = 0;
constexpr int kReadTestPort = 1;
// Id checked in the WM_TIMER handler that moves the position bar.
constexpr uintptr_t kPositionTimer = 1;
constexpr const char* kRecordFilter = "QEL Files (*.qel,*.dat)|*.qel;*.dat|All Files (*.*)|*.*||";

// The outer dialog holds only the tab control; the page is created inside it by CTabSheet.
const ui::DialogTemplate kPlayBackTemplate = {107, "视频回放", 470, 330, {
    {Kind::Tab, IDC_PB_TAB, "", 5, 5, 460, 320},
}};

// Fixed controls first, then two generated rows: twelve buttons 20 wide at x = 175 + 22i (the last
// at 417, ending at 437 within 450), and five 30 wide at x = 175 + 32i, ending at 333 before the
// volume bar at 340.
ui::DialogTemplate MakePageTemplate() {
  ui::DialogTemplate t{110, "", 450, 295, {
      {Kind::Static, ui::IDC_STATIC, "搜索路径", 5, 7, 35, 10},
      {Kind::Edit, IDC_LF_PATH, "", 42, 5, 110, 13, ui::kReadOnly},
      {Kind::Button, IDC_LF_BROWSE, "...", 155, 5, 15, 13},
      {Kind::Check, IDC_LF_SUBFOLDERS, "包含子目录", 5, 22, 60, 10},
      {Kind::Button, IDC_LF_SEARCH, "搜索", 70, 20, 40, 14},
      {Kind::Button, IDC_LF_STOP_SEARCH, "停止", 115, 20, 40, 14, ui::kDisabled},
      {Kind::Progress, IDC_LF_PROGRESS, "", 5, 37, 165, 8},
      {Kind::List, IDC_LF_LIST, "", 5, 48, 165, 240},
      {Kind::Video, IDC_LF_VIDEO, "", 175, 5, 270, 200, ui::kBorder | ui::kNotify},
      {Kind::Trackbar, IDC_LF_POSITION, "", 175, 208, 270, 12},
      {Kind::Static, IDC_LF_INFO, "", 175, 222, 270, 10},
  }};
  const std::pair<int, const char*> row1[] = {{IDC_LF_FILE, "文"},  {IDC_LF_PLAY, "播"},    {IDC_LF_STOP, "停"},
                                              {IDC_LF_PAUSE, "暂"}, {IDC_LF_FIRST, "首"},   {IDC_LF_SLOW, "慢"},
                                              {IDC_LF_FAST, "快"},  {IDC_LF_FASTEST, "急"}, {IDC_LF_SKIP, "跳"},
                                              {IDC_LF_STEP, "单"},  {IDC_LF_CAPTURE, "抓"}, {IDC_LF_SOUND, "音"}};
  for (size_t i = 0; i < std::size(row1); ++i) {
    t.controls.push_back({Kind::Button, row1[i].first, row1[i].second, 175 + static_cast<int>(i) * 22, 236, 20, 14});
  }
  const std::pair<int, const char*> row2[] = {{IDC_LF_SIZE, "大小"},     {IDC_LF_TIME, "时间"},
                                              {IDC_LF_REDIRECT, "移"},   {IDC_LF_RESTORE, "复"},
                                              {IDC_LF_CALLBACK, "回调"}};
  for (size_t i = 0; i < std::size(row2); ++i) {
    t.controls.push_back({Kind::Button, row2[i].first, row2[i].second, 175 + static_cast<int>(i) * 32, 254, 30, 14});
  }
  t.controls.push_back({Kind::Trackbar, IDC_LF_VOLUME, "", 340, 254, 105, 12});
  return t;
}

// Built once; the page constructor keeps its address, so it lives for the whole program.
const ui::DialogTemplate kPageTemplate = MakePageTemplate();

// Empty template: the full-screen window shows whatever the player draws into it through the hook.
const ui::DialogTemplate kFullScreenTemplate = {135, "全屏", 200, 150, {}};

// Reads the /proc/self/exe link to find the program's folder; if it cannot be read the search
// starts in ".".
std::string ModuleDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string WriteTimeText(std::time_t modified) {
  std::tm local{};
  localtime_r(&modified, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Compares the text after the last dot exactly: "a.tar.qel" matches "qel", "a.QEL" and a name
// without a dot do not.
bool HasExtension(const std::string& name, const std::string& ext) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, ext) == 0;
}

// Draws the frame time right-aligned 20 pixels from the right edge at y 15 and the channel name
// below at y 30.
void QEL_CALL DrawFileOsd(int, HDC dc, unsigned int osdTime, int width, int, intptr_t) {
  SYSTEMTIME t{};
  // A time that cannot be converted draws nothing.
  if (!UnixTimeToSystemTime(osdTime, &t)) return;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  SetBkMode(dc, TRANSPARENT);
  int cx = 0, cy = 0;
  SetTextColor(dc, 0x0000FF);
  GetTextExtent(dc, text, &cx, &cy);
  TextOut(dc, width - cx - 20, 15, text);
  // A null name is drawn as an empty string.
  const char* name = QEL_PLAYER_GetChannelName(kPort);
  const std::string channel = name ? name : "";
  SetTextColor(dc, 0xFF0000);
  GetTextExtent(dc, channel, &cx, &cy);
  TextOut(dc, width - cx - static_cast<int>(channel.size()) - 20, 30, channel);
}

// The user value is the page; the player's target window is replaced only when the page has a
// redirect target, otherwise it keeps its own.
void QEL_CALL RedirectWndHook(int, HWND* target, intptr_t user) {
  const auto* page = reinterpret_cast<const CDlgLocalFilePlay*>(user);
  if (target && page && page->redirectTarget_) *target = page->redirectTarget_;
}

// The user value is the full-screen dialog's window, set in CLocalFullScreen::OnInitDialog.
void QEL_CALL FullScreenWndHook(int, HWND* target, intptr_t user) {
  if (target && user) *target = reinterpret_cast<HWND>(user);
}

// Runs on the player's read thread for port 1; a null block marks the end of the file.
void QEL_CALL FileReadTestCallBack(int port, void* data, int length, intptr_t user) {
  auto* page = reinterpret_cast<CDlgLocalFilePlay*>(user);
  page->SetInformationFromThread(data ? "port=" + std::to_string(port) + ",size=" + std::to_string(length)
                                      : std::string("文件读取完毕!"));
  // Each block holds the read thread for at least 10 ms, pacing the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

// Returns how many matching files were found; numbers run from 1 in the order found, and progress
// gets visited % 100, so the 250th entry reports 49 and the bar wraps every 100 entries.
int ScanFolder(const std::string& folder, bool subfolders, const std::string& ext, const std::atomic<bool>& stop,
               const std::function<void(const FoundFile&)>& found, const std::function<void(int)>& progress) {
  // The entries are taken one at a time as the folder is read, so a stop is
  // seen before the next entry however large the folder or deep the tree.
  // A link is neither a folder to enter nor a file to list: a link to a
  // folder above would make the scan endless.
  int number = 0;
  int visited = 0;
  WalkFolder(folder, subfolders, [&](const std::string& path, const DirEntry& e) {
    // Returning false ends the walk at once, before the entry is counted.
    if (stop.load()) return false;
    progress(visited++ % 100);
    if (e.kind == DirEntry::Kind::File && HasExtension(e.name, ext)) {
      found(FoundFile{++number, path, WriteTimeText(e.modified)});
    }
    return true;
  });
  return number;
}

// ---- the page ----

CDlgLocalFilePlay::CDlgLocalFilePlay(CQELDemoDlg* main) : Dialog(&kPageTemplate), main_(main) {
  // A cancelled folder dialog returns empty and leaves the path; the field is refreshed either
  // way.
  OnCommand(IDC_LF_BROWSE, [this] {
    const std::string folder = BrowseFolder(window(), "选择视频文件所在目录");
    if (!folder.empty()) searchPath_ = folder;
    UpdateData(false);
  });
  OnCommand(IDC_LF_SEARCH, [this] {
    // Reads the path and subfolder check into the fields before StartSearch copies them to the
    // thread.
    UpdateData(true);
    StartSearch();
  });
  OnCommand(IDC_LF_STOP_SEARCH, [this] { StopSearch(); });
  OnNotify(ui::NM_DBLCLK, IDC_LF_LIST, [this] {
    const std::string path = SelectedPath();
    if (path.empty()) return;
    if (!OpenAndPlay(path, false)) MessageBox("文件打开失败!");
  });
  OnCommand(IDC_LF_FILE, [this] {
    std::string path;
    if (!ui::OpenFileDialog(window(), kRecordFilter, &path)) return;
    if (!OpenAndPlay(path, false)) MessageBox("文件打开失败!");
  });
  OnCommand(IDC_LF_PLAY, [this] { PlayButton(); });
  OnCommand(IDC_LF_STOP, [this] { StopButton(); });
  // The player posts this message at the end of the file, as registered in OpenAndPlay.
  OnMessage(kFileEndMessage, [this](WPARAM, LPARAM) {
    StopButton();
    MessageBox("文件播放完毕!", "", ui::MB_ICONINFORMATION);
    return 0;
  });
  OnCommand(IDC_LF_PAUSE, [this] {
    // Sends 1 to pause and 0 to resume, the same 0 PlayButton sends; paused_ tracks which was last
    // sent.
    QEL_PLAYER_PlayControl(kPort, paused_ ? 0 : 1);
    paused_ = !paused_;
  });
  OnCommand(IDC_LF_FIRST, [] { QEL_PLAYER_SetPlayPos(kPort, 0); });
  const std::pair<int, int> controls[] = {
      {IDC_LF_SLOW, 4}, {IDC_LF_FAST, 8}, {IDC_LF_FASTEST, 11}, {IDC_LF_SKIP, 12}, {IDC_LF_STEP, 2}};
  for (const auto& c : controls) {
    const int code = c.second;
    // Each code is copied into its own handler, so the array need not outlive the constructor.
    OnCommand(c.first, [code] { QEL_PLAYER_PlayControl(kPort, code); });
  }
  OnCommand(IDC_LF_CAPTURE, [this] { Capture(); });
  OnCommand(IDC_LF_SOUND, [this] { SoundButton(); });
  OnCommand(IDC_LF_SIZE, [this] { PictureSize(); });
  OnCommand(IDC_LF_TIME, [this] { FileTime(); });
  OnCommand(IDC_LF_REDIRECT, [this] {
    // The target is stored before the hook is registered so the hook finds it on its first call.
    redirectTarget_ = main_->GetSafeHwnd();
    QEL_PLAYER_RigisterWndHookFun(kPort, RedirectWndHook, reinterpret_cast<intptr_t>(this));
    Invalidate();
  });
  OnCommand(IDC_LF_RESTORE, [this] {
    // No picture goes to the main window once the hook is gone: the main
    // window is repainted as it was, without the last one moved onto it.
    QEL_PLAYER_RigisterWndHookFun(kPort, nullptr, 0);
    ForgetMainPicture();
  });
  OnCommand(IDC_LF_CALLBACK, [this] { CallbackTest(); });
  OnNotify(ui::STN_DBLCLK, IDC_LF_VIDEO, [this] { FullScreen(); });
  OnMessage(ui::WM_TIMER, [this](WPARAM id, LPARAM) {
    // Every 100 ms the bar takes the player's position; its range is 0 to 1000 from OnInitDialog.
    if (id == kPositionTimer) Item<ui::Trackbar>(IDC_LF_POSITION)->SetPos(QEL_PLAYER_GetPlayPos(kPort));
    return 0;
  });
  // Both trackbars send WM_HSCROLL; the id in the message's second value tells them apart.
  OnMessage(ui::WM_HSCROLL, [this](WPARAM, LPARAM id) {
    if (id == IDC_LF_POSITION) QEL_PLAYER_SetPlayPos(kPort, Item<ui::Trackbar>(IDC_LF_POSITION)->GetPos());
    if (id == IDC_LF_VOLUME) QEL_PLAYER_SetVolume(kPort, Item<ui::Trackbar>(IDC_LF_VOLUME)->GetPos());
    return 0;
  });
  OnMessage(kSearchRowsMessage, [this](WPARAM, LPARAM) {
    TakeRows();
    return 0;
  });
  OnMessage(kReadTestTextMessage, [this](WPARAM, LPARAM) {
    // The read thread writes readTestText_ under the same lock.
    std::lock_guard<std::mutex> lock(rowsLock_);
    SetDlgItemText(IDC_LF_INFO, readTestText_);
    return 0;
  });
  OnMessage(kSearchProgressMessage, [this](WPARAM, LPARAM) {
    // Cleared before the position is read, so a position stored after the read posts a new message
    // instead of being lost behind a flag still set.
    progressPosted_.store(false);
    Item<ui::Progress>(IDC_LF_PROGRESS)->SetPos(progress_.load());
    return 0;
  });
  // The search thread passes its total in the first value.
  OnMessage(kSearchDoneMessage, [this](WPARAM total, LPARAM) {
    SearchDone(static_cast<int>(total));
    return 0;
  });
}

// The thread uses this page, so it is stopped and joined before the rest of the page goes.
CDlgLocalFilePlay::~CDlgLocalFilePlay() {
  stopSearch_.store(true);
  if (thread_.joinable()) thread_.join();
  if (HasWindow()) DestroyWindow();
}

bool CDlgLocalFilePlay::OnInitDialog() {
  // The search starts in the program's own folder until Browse chooses another.
  searchPath_ = ModuleDirectory();
  auto* list = Item<ui::ListCtrl>(IDC_LF_LIST);
  list->SetExtendedStyle(kListStyle);
  list->InsertColumn(0, "序号", 40);
  list->InsertColumn(1, "文件路径", 180);
  list->InsertColumn(2, "文件时间", 130);
  auto* position = Item<ui::Trackbar>(IDC_LF_POSITION);
  position->SetRange(0, 1000);
  position->SetPos(0);
  auto* volume = Item<ui::Trackbar>(IDC_LF_VOLUME);
  volume->SetRange(0, 100);
  volume->SetPos(100);
  auto* progress = Item<ui::Progress>(IDC_LF_PROGRESS);
  progress->SetRange(0, 100);
  progress->SetPos(0);
  // Kept for the worker threads' posts, so it must be set before a search or read test starts.
  hwnd_ = GetSafeHwnd();
  return Dialog::OnInitDialog();
}

void CDlgLocalFilePlay::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_LF_PATH, searchPath_);
  dx.Text(IDC_LF_INFO, information_);
  dx.Check(IDC_LF_SUBFOLDERS, subfolders_);
}

void CDlgLocalFilePlay::OnDestroy() {
  KillTimer(kPositionTimer);
  // Playback stops before the search is joined and the main window's picture dropped; the
  // read-test port is stopped last.
  QEL_PLAYER_Stop(kPort);
  // The search thread never waits for the window, so the page waits for it
  // here: nothing it posts can reach a page that has gone.
  stopSearch_.store(true);
  if (thread_.joinable()) thread_.join();
  ForgetMainPicture();
  QEL_PLAYER_Stop(kReadTestPort);
}

// Column 1 holds the path; with no selection the empty string tells callers there is nothing to
// open.
std::string CDlgLocalFilePlay::SelectedPath() const {
  auto* list = Item<ui::ListCtrl>(IDC_LF_LIST);
  const int row = list->GetSelectionMark();
  return row < 0 ? std::string() : list->GetItemText(row, 1);
}

// Any playing file is stopped first; a failed open returns false with playing_ 0, and playing_
// afterwards records whether Play itself started.
bool CDlgLocalFilePlay::OpenAndPlay(const std::string& path, bool withTotals) {
  if (playing_) {
    QEL_PLAYER_Stop(kPort);
    playing_ = 0;
    ForgetMainPicture();
  }
  if (!QEL_PLAYER_OpenFile(kPort, path.c_str())) return false;
  QEL_PLAYER_RigisterDrawFun(kPort, DrawFileOsd, reinterpret_cast<intptr_t>(this));
  auto* video = GetDlgItem(IDC_LF_VIDEO);
  playing_ = QEL_PLAYER_Play(kPort, video->GetSafeHwnd()) ? 1 : 0;
  paused_ = 0;
  QEL_PLAYER_SetFileEndMsg(kPort, GetSafeHwnd(), kFileEndMessage);
  QEL_PLAYER_PlaySound(kPort);
  if (withTotals) {
    int frames = 0, seconds = 0;
    QEL_PLAYER_GetFileFrameAndTime(kPort, &frames, &seconds);
    char text[128];
    // 3725 seconds shows as 01:02:05.
    std::snprintf(text, sizeof text, "当前文件总帧数:%d, 总文件时间%02d:%02d:%02d", frames, seconds / 3600,
                  seconds % 3600 / 60, seconds % 60);
    information_ = text;
    UpdateData(false);
  }
  // The position timer starts on every successful open.
  SetTimer(kPositionTimer, 100);
  return true;
}

// When nothing plays the selected row is opened with its totals; while playing the button resumes
// with code 0.
void CDlgLocalFilePlay::PlayButton() {
  if (!playing_) {
    const std::string path = SelectedPath();
    if (!path.empty()) OpenAndPlay(path, true);
    return;
  }
  QEL_PLAYER_PlayControl(kPort, 0);
  paused_ = 0;
}

void CDlgLocalFilePlay::StopButton() {
  QEL_PLAYER_Stop(kPort);
  playing_ = 0;
  paused_ = 0;
  information_.clear();
  UpdateData(false);
  // The stopped player's last picture leaves the play window and, when it
  // was moved there, the main window.
  if (auto* video = GetDlgItem(IDC_LF_VIDEO)) ui::DropPicture(video->widget());
  Invalidate();
  ForgetMainPicture();
}

// The main window repainted without a picture of this page's player.
void CDlgLocalFilePlay::ForgetMainPicture() {
  if (main_->window()) ui::DropPicture(main_->window());
  main_->Invalidate();
}

void CDlgLocalFilePlay::Capture() {
  std::string path;
  if (!ui::SaveFileDialog(window(), "bmp", "BMP Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", &path)) return;
  MessageBox(QEL_PLAYER_CaptureBMPPicture(kPort, path.c_str()) ? "抓取成功" : "抓取失败", "",
             ui::MB_ICONINFORMATION);
}

// Toggles between stopping and starting sound on port 0; soundOn_ records the last choice.
void CDlgLocalFilePlay::SoundButton() {
  if (soundOn_) {
    QEL_PLAYER_StopSound();
  } else {
    QEL_PLAYER_PlaySound(kPort);
  }
  soundOn_ = !soundOn_;
}

void CDlgLocalFilePlay::PictureSize() {
  int width = 0, height = 0;
  if (!QEL_PLAYER_GetPictureSize(kPort, &width, &height)) {
    MessageBox("获取失败!");
    return;
  }
  information_ = "视频宽度:" + std::to_string(width) + ", 视频高度" + std::to_string(height);
  UpdateData(false);
}

void CDlgLocalFilePlay::FileTime() {
  int frames = 0, seconds = 0;
  if (!QEL_PLAYER_GetFileFrameAndTime(kPort, &frames, &seconds)) {
    MessageBox("获取失败!");
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "帧数:%d, 时间%02d:%02d:%02d", frames, seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  information_ = text;
  UpdateData(false);
}

void CDlgLocalFilePlay::SetInformationFromThread(const std::string& text) {
  // The file-read thread must not wait for the UI thread (the stop of port 1
  // waits for this thread): the text is left for the UI thread with a
  // posted message.
  {
    std::lock_guard<std::mutex> lock(rowsLock_);
    readTestText_ = text;
  }
  PostWindowMessage(hwnd_, kReadTestTextMessage, 0, 0);
}

// A second press stops the test; a failed open ends quietly and a failed start releases port 1.
void CDlgLocalFilePlay::CallbackTest() {
  if (callbackTest_) {
    QEL_PLAYER_Stop(kReadTestPort);
    callbackTest_ = 0;
    SetDlgItemText(IDC_LF_INFO, "回调测试停止!");
    return;
  }
  std::string path;
  if (!ui::OpenFileDialog(window(), kRecordFilter, &path)) return;
  if (!QEL_PLAYER_OpenFile(kReadTestPort, path.c_str())) return;
  SetDlgItemText(IDC_LF_INFO, "回调测试开始!");
  if (QEL_PLAYER_StartFileRead(kReadTestPort, FileReadTestCallBack, reinterpret_cast<intptr_t>(this))) {
    callbackTest_ = 1;
  } else {
    QEL_PLAYER_Stop(kReadTestPort);
  }
}

// Only while a file plays; the modal window holds the player's output through its hook until it
// closes.
void CDlgLocalFilePlay::FullScreen() {
  if (!playing_) return;
  CLocalFullScreen full(kPort);
  full.DoModal(this);
}

// ---- the search ----

void CDlgLocalFilePlay::StartSearch() {
  // One search at a time; a thread that already finished is joined before a new one starts.
  if (Searching()) return;
  if (thread_.joinable()) thread_.join();
  Item<ui::ListCtrl>(IDC_LF_LIST)->DeleteAllItems();
  GetDlgItem(IDC_LF_SEARCH)->EnableWindow(false);
  GetDlgItem(IDC_LF_STOP_SEARCH)->EnableWindow(true);
  // The stop flag is cleared once per search, not per folder, so that a
  // stop ends every level of the scan.
  stopSearch_.store(false);
  searchDone_.store(false);
  progressPosted_.store(false);
  // The folder and flag go to the thread by value, so it never reads fields the UI thread may
  // change.
  thread_ = std::thread(&CDlgLocalFilePlay::SearchThread, this, searchPath_, subfolders_ != 0);
}

void CDlgLocalFilePlay::StopSearch() {
  // The thread ends before its next entry; its end arrives as a message.
  stopSearch_.store(true);
}

void CDlgLocalFilePlay::SearchThread(std::string folder, bool subfolders) {
  // Rows and progress go to the UI thread through the page's queue and a
  // posted message; the thread never waits for the UI.
  const int total = ScanFolder(
      folder, subfolders, "qel", stopSearch_,
      [this](const FoundFile& f) {
        {
          std::lock_guard<std::mutex> lock(rowsLock_);
          rows_.push_back(f);
        }
        PostWindowMessage(hwnd_, kSearchRowsMessage, 0, 0);
      },
      [this](int p) {
        // Every entry moves the bar; while one position waits for the UI
        // thread, later ones only replace it, so the queue holds at most one.
        progress_.store(p);
        // exchange returns the old flag, so only a false-to-true change posts: five entries before
        // the UI runs give one message showing the fifth position.
        if (!progressPosted_.exchange(true)) PostWindowMessage(hwnd_, kSearchProgressMessage, 0, 0);
        // Optional probe called with each entry's position.
        if (searchEntryProbe_) searchEntryProbe_(p);
      });
  // Set before the done message, so Searching() is false by the time SearchDone runs.
  searchDone_.store(true);
  PostWindowMessage(hwnd_, kSearchDoneMessage, static_cast<WPARAM>(total), 0);
}

void CDlgLocalFilePlay::TakeRows() {
  std::deque<FoundFile> rows;
  {
    std::lock_guard<std::mutex> lock(rowsLock_);
    // The queue is swapped out under the lock and the list filled outside it, so the thread is
    // never held by list updates.
    rows.swap(rows_);
  }
  auto* list = Item<ui::ListCtrl>(IDC_LF_LIST);
  for (const FoundFile& f : rows) {
    const int row = list->InsertItem(list->GetItemCount(), std::to_string(f.number));
    list->SetItemText(row, 1, f.path);
    list->SetItemText(row, 2, f.time);
  }
}

void CDlgLocalFilePlay::SearchDone(int total) {
  // Rows still queued are shown before the total; the thread has posted its last message, so the
  // join returns promptly.
  TakeRows();
  if (thread_.joinable()) thread_.join();
  Item<ui::Progress>(IDC_LF_PROGRESS)->SetPos(0);
  GetDlgItem(IDC_LF_SEARCH)->EnableWindow(true);
  GetDlgItem(IDC_LF_STOP_SEARCH)->EnableWindow(false);
  MessageBox("文件搜索完毕,共搜索到 " + std::to_string(total) + " 条记录!", "", ui::MB_ICONINFORMATION);
}

// ---- full screen ----

CLocalFullScreen::CLocalFullScreen(int port) : Dialog(&kFullScreenTemplate), port_(port) {
  // A double click anywhere closes the full-screen window.
  OnMessage(ui::WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) {
    EndDialog(ui::IDOK);
    return 0;
  });
}

bool CLocalFullScreen::OnInitDialog() {
  Dialog::OnInitDialog();
  // The caption is removed and the window maximised before the player is redirected to it.
  ModifyStyle(ui::WS_CAPTION, 0);
  ShowWindow(ui::SW_SHOWMAXIMIZED);
  // A port of -1 leaves the player's output where it was.
  if (port_ != -1) QEL_PLAYER_RigisterWndHookFun(port_, FullScreenWndHook, reinterpret_cast<intptr_t>(GetSafeHwnd()));
  return true;
}

void CLocalFullScreen::OnDestroy() {
  // Removing the hook sends the picture back to the player's own window.
  if (port_ != -1) QEL_PLAYER_RigisterWndHookFun(port_, nullptr, 0);
}

// ---- the tab sheet ----

void CTabSheet::Attach(ui::Dialog* dialog, int id) {
  dialog_ = dialog;
  id_ = id;
  dialog->OnNotify(ui::TCN_SELCHANGE, id, [this] {
    const int chosen = dialog_->Item<ui::TabCtrl>(id_)->GetCurSel();
    // An index out of range or the current page changes nothing.
    if (chosen < 0 || chosen >= PageCount() || chosen == current_) return;
    pages_[current_].dialog->ShowWindow(false);
    current_ = chosen;
    pages_[current_].dialog->ShowWindow(true);
  });
}

void CTabSheet::AddPage(ui::Dialog* page, int templateId, const std::string& title) {
  // Pages beyond kMaxPages are dropped without notice.
  if (PageCount() < kMaxPages) pages_.push_back(Page{page, templateId, title});
}

RECT CTabSheet::PageArea() const {
  // Below the row of tabs, inside the control's frame.
  RECT r = dialog_->GetDlgItem(id_)->GetWindowRect();
  // A tab rectangle 0,0,460,320 gives a page area 2,24,458,318.
  r.top += 24;
  r.left += 2;
  r.right -= 2;
  r.bottom -= 2;
  return r;
}

void CTabSheet::ShowPages() {
  auto* tab = dialog_->Item<ui::TabCtrl>(id_);
  for (int i = 0; i < PageCount(); ++i) {
    // Each page is created as a child in the page area and given a tab with its title.
    pages_[i].dialog->CreateChild(dialog_, PageArea());
    tab->InsertItem(i, pages_[i].title);
  }
  current_ = 0;
  tab->SetCurSel(0);
  // The first page is current, so only it is shown.
  LayoutPages();
}

void CTabSheet::LayoutPages() {
  const RECT area = PageArea();
  for (int i = 0; i < PageCount(); ++i) {
    pages_[i].dialog->MoveWindow(area);
    pages_[i].dialog->ShowWindow(i == current_);
  }
}

void CTabSheet::DestroyPages() {
  for (const Page& p : pages_) {
    // Only pages that still have a window are destroyed.
    if (p.dialog->HasWindow()) p.dialog->DestroyWindow();
  }
}

// ---- the dialog ----

CDlgPlayBack::CDlgPlayBack(CQELDemoDlg* main) : Dialog(&kPlayBackTemplate), page_(new CDlgLocalFilePlay(main)) {
  // The tab notification is wired in the constructor, before the dialog's window exists.
  tabs_.Attach(this, IDC_PB_TAB);
}

CDlgPlayBack::~CDlgPlayBack() {
  if (HasWindow()) DestroyWindow();
}

bool CDlgPlayBack::OnInitDialog() {
  Dialog::OnInitDialog();
  // 110 is the id of the page template from MakePageTemplate.
  tabs_.AddPage(page_.get(), 110, "本地文件");
  tabs_.ShowPages();
  return true;
}

// The page windows are destroyed while their parent is being destroyed.
void CDlgPlayBack::OnDestroy() { tabs_.DestroyPages(); }

}  // namespace qel::demo
