// Local file playback: a folder search for record files on a worker thread
// and one file at a time played on player port 0, with play control,
// capture, sound, full screen and the file-read test on port 1.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/ui/dialog.h"

namespace qel::demo {

class CQELDemoDlg;

// A window message of the page: rows found by the search are waiting.
inline constexpr UINT kSearchRowsMessage = ui::WM_USER + 201;
// The search has ended (wParam: the total).
inline constexpr UINT kSearchDoneMessage = ui::WM_USER + 202;
// The file-read test has a text for the information line.
inline constexpr UINT kReadTestTextMessage = ui::WM_USER + 203;
// The search has moved its progress position.
inline constexpr UINT kSearchProgressMessage = ui::WM_USER + 204;
// The player's end-of-file message.
inline constexpr UINT kFileEndMessage = 1124;

// One file the search found.
struct FoundFile {
  int number = 0;  // counted from 1 over the whole search
  std::string path;
  std::string time;  // last write, "%Y-%m-%d %H:%M:%S"
};

// The folder scan of the search, without the UI: every file whose extension
// (after the last dot) is exactly ext, in the order the folders give them, a
// subfolder's files where the subfolder comes. Symbolic links are not
// followed. stop is read before every entry, and progress gets the count of
// entries visited so far modulo 100 for each one.
int ScanFolder(const std::string& folder, bool subfolders, const std::string& ext, const std::atomic<bool>& stop,
               const std::function<void(const FoundFile&)>& found, const std::function<void(int)>& progress);

class CDlgLocalFilePlay : public ui::Dialog {
 public:
  explicit CDlgLocalFilePlay(CQELDemoDlg* main);
  ~CDlgLocalFilePlay() override;
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnDestroy() override;

  // Opens and plays a file on port 0; false when the player cannot open it.
  bool OpenAndPlay(const std::string& path, bool withTotals);
  void StartSearch();
  void StopSearch();
  bool Searching() const { return thread_.joinable() && !searchDone_.load(); }

  int paused_ = 0;
  int soundOn_ = 0;
  int playing_ = 0;
  int callbackTest_ = 0;
  std::string searchPath_;
  std::string information_;
  int subfolders_ = 0;
  HWND redirectTarget_ = nullptr;

  // For tests: called on the search thread after each entry has been handed
  // on, with its progress position; set while no search runs.
  std::function<void(int)> searchEntryProbe_;

  // For the file-read test callback (any thread).
  void SetInformationFromThread(const std::string& text);

 private:
  CQELDemoDlg* main_;
  std::thread thread_;
  std::atomic<bool> stopSearch_{true};
  std::atomic<bool> searchDone_{true};
  std::mutex rowsLock_;
  std::deque<FoundFile> rows_;
  std::atomic<int> progress_{0};
  std::atomic<bool> progressPosted_{false};
  std::string readTestText_;
  HWND hwnd_ = nullptr;

  void SearchThread(std::string folder, bool subfolders);
  void TakeRows();
  void SearchDone(int total);
  void PlayButton();
  void StopButton();
  void ForgetMainPicture();
  void Capture();
  void SoundButton();
  void PictureSize();
  void FileTime();
  void CallbackTest();
  void FullScreen();
  std::string SelectedPath() const;
};

// Shows the pictures of a player port maximised, without a caption; a
// double-click closes it.
class CLocalFullScreen : public ui::Dialog {
 public:
  explicit CLocalFullScreen(int port);
  bool OnInitDialog() override;
  void OnDestroy() override;
  int port() const { return port_; }

 private:
  int port_;
};

// A tab control with its pages (at most 16): each page is a child dialog of
// the tab's dialog placed in the tab's page area; the tab the user picks
// shows its page and hides the others.
class CTabSheet {
 public:
  static constexpr int kMaxPages = 16;
  // The tab control id of dialog; call before the dialog's window exists.
  void Attach(ui::Dialog* dialog, int id);
  // Stores a page with its template id and title; ignored when 16 pages exist.
  void AddPage(ui::Dialog* page, int templateId, const std::string& title);
  // Creates every page, inserts its tab and shows page 0.
  void ShowPages();
  // Places every page below the tabs; the current one is shown.
  void LayoutPages();
  // Destroys the pages' windows (when the dialog goes).
  void DestroyPages();
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return current_; }

 private:
  struct Page {
    ui::Dialog* dialog;
    int templateId;
    std::string title;
  };
  ui::Dialog* dialog_ = nullptr;
  int id_ = 0;
  std::vector<Page> pages_;
  int current_ = 0;
  RECT PageArea() const;
};

// The playback dialog: a tab control with the local-file page.
class CDlgPlayBack : public ui::Dialog {
 public:
  explicit CDlgPlayBack(CQELDemoDlg* main);
  ~CDlgPlayBack() override;
  bool OnInitDialog() override;
  void OnDestroy() override;
  CDlgLocalFilePlay& Page() { return *page_; }
  const CTabSheet& Tabs() const { return tabs_; }

 private:
  std::unique_ptr<CDlgLocalFilePlay> page_;
  CTabSheet tabs_;
};

}  // namespace qel::demo
