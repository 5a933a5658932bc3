// Local file playback: the folder search (nested folders, exact extensions,
// a link loop, a stop midway, the page closed while searching) and a record
// file recorded from the simulator played through the page's controls.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <set>

#include "QELPlayer.h"
#include "demo_sim_fixture.h"
#include "playback_dlg.h"
#include "qel/clock.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"
#include "../../tests/run_again.h"
#include "../../ui/src/picture_host.h"

namespace qel::demo {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// root: a.qel, B.QEL, e.dat, x.y.qel, sub/c.qel, sub/deeper/d.qel and
// sub/loop, a link back to root.
fs::path MakeTree(const std::string& dir) {
  const fs::path root = fs::path(dir) / "tree";
  for (const char* f : {"a.qel", "B.QEL", "e.dat", "x.y.qel", "sub/c.qel", "sub/deeper/d.qel"}) Touch(root / f);
  fs::create_directory_symlink(root, root / "sub" / "loop");
  return root;
}

class SearchScan : public DemoFilesTest {};

TEST_F(SearchScan, ListsExactExtensionsOnceWithoutFollowingLinks) {
  const fs::path root = MakeTree(dir_);
  const struct {
    bool subfolders;
    std::vector<std::string> found;
  } cases[] = {
      {true, {"a.qel", "sub/c.qel", "sub/deeper/d.qel", "x.y.qel"}},
      {false, {"a.qel", "x.y.qel"}},
  };
  for (const auto& c : cases) {
    std::atomic<bool> stop{false};
    std::vector<std::string> found;
    std::vector<int> numbers;
    const int total = ScanFolder(
        root.string(), c.subfolders, "qel", stop,
        [&](const FoundFile& f) {
          found.push_back(fs::relative(f.path, root).string());
          numbers.push_back(f.number);
          EXPECT_EQ(f.time.size(), 19u) << f.time;
        },
        [](int) {});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(total, static_cast<int>(c.found.size()));
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
  }
}

// Stopped at every entry of a tree (a folder of 300 files, one of 40 beside
// it and one inside it): nothing is visited or found after the stop.
TEST_F(SearchScan, NoEntryIsTakenAfterTheStop) {
  const fs::path root = fs::path(dir_) / "stop";
  for (int i = 0; i < 300; ++i) Touch(root / "big" / (std::to_string(i) + ".qel"));
  for (int i = 0; i < 40; ++i) Touch(root / "big" / "inner" / (std::to_string(i) + ".qel"));
  for (int i = 0; i < 40; ++i) Touch(root / "small" / (std::to_string(i) + ".qel"));
  const int entries = 300 + 1 + 40 + 2 + 40;
  for (int stopAt = 1; stopAt <= entries; ++stopAt) {
    std::atomic<bool> stop{false};
    int visited = 0, afterStop = 0, found = 0;
    const int total = ScanFolder(
        root.string(), true, "qel", stop,
        [&](const FoundFile&) {
          ++found;
          if (visited > stopAt) ++afterStop;  // the entry being visited when the stop came may still be listed
        },
        [&](int) {
          if (stop.load()) ++afterStop;
          if (++visited == stopAt) stop.store(true);
        });
    ASSERT_EQ(afterStop, 0) << "stopped at entry " << stopAt;
    ASSERT_EQ(visited, stopAt);
    ASSERT_EQ(total, found);
  }
  std::atomic<bool> stop{false};
  EXPECT_EQ(ScanFolder(dir_ + "/missing", true, "qel", stop, [](const FoundFile&) {}, [](int) {}), 0);
}

// Removes a chain of folders "level" nested in top (each may hold "f.qel")
// one level at a time by moving the next level up, so no path grows longer
// than two names whatever the depth.
void RemoveChain(int top) {
  while (true) {
    ::unlinkat(top, "level/f.qel", 0);
    if (::renameat(top, "level/level", top, "next") != 0) break;
    ::unlinkat(top, "level", AT_REMOVEDIR);
    ::renameat(top, "next", top, "level");
  }
  ::unlinkat(top, "level", AT_REMOVEDIR);
}

// 1,500 nested folders with a path of 9,000 bytes at the bottom, more than
// PATH_MAX and more levels than a process may hold folders open: the files
// at the top, in the middle and at the bottom are all found.
TEST_F(SearchScan, ATreeDeeperThanThePathLimitIsSearchedToTheBottom) {
  constexpr int kDepth = 1500;
  const std::string name = "level";
  const fs::path root = fs::path(dir_) / "deep";
  fs::create_directories(root);
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  std::set<int> withFile = {0, 700, kDepth - 1};
  int fd = ::dup(top);
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "level", 0700), 0) << level;
    const int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    if (withFile.count(level)) ::close(::openat(fd, "f.qel", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  ::close(fd);
  std::atomic<bool> stop{false};
  std::vector<size_t> depths;
  const int total = ScanFolder(
      root.string(), true, "qel", stop,
      [&](const FoundFile& f) {
        const std::string rel = f.path.substr(root.string().size());
        depths.push_back(rel.size() / (name.size() + 1) - 1);  // "/level" per level, then "/f.qel"
      },
      [](int) {});
  RemoveChain(top);
  ::close(top);
  EXPECT_EQ(total, 3);
  std::sort(depths.begin(), depths.end());
  EXPECT_EQ(depths, (std::vector<size_t>{1, 701, kDepth}));
}

// The tab sheet holds 16 pages at most, shows page 0 first and then the page
// of the tab the user picks.
TEST(TabSheet, ShowsThePageOfThePickedTab) {
  ASSERT_TRUE(ui::EnsureApplication());
  static const ui::DialogTemplate kHost = {1, "tabs", 200, 150, {{ui::Kind::Tab, 100, "", 5, 5, 190, 140}}};
  static const ui::DialogTemplate kPage = {2, "", 100, 100, {}};
  ui::Dialog host(&kHost);
  CTabSheet tabs;
  tabs.Attach(&host, 100);
  std::vector<std::unique_ptr<ui::Dialog>> pages;
  for (int i = 0; i < 17; ++i) {
    pages.push_back(std::make_unique<ui::Dialog>(&kPage));
    tabs.AddPage(pages.back().get(), 2, "page " + std::to_string(i));
  }
  EXPECT_EQ(tabs.PageCount(), 16);
  ASSERT_TRUE(host.Create());
  tabs.ShowPages();
  auto* tab = host.Item<ui::TabCtrl>(100);
  ASSERT_EQ(tab->GetItemCount(), 16);
  EXPECT_EQ(tab->GetItemText(15), "page 15");
  EXPECT_FALSE(pages[16]->HasWindow());
  const auto shown = [&] {
    std::vector<int> which;
    for (int i = 0; i < 16; ++i) {
      if (pages[i]->IsWindowVisible()) which.push_back(i);
    }
    return which;
  };
  EXPECT_EQ(shown(), std::vector<int>{0});
  tab->UserSelect(3);
  EXPECT_EQ(tabs.CurrentPage(), 3);
  EXPECT_EQ(shown(), std::vector<int>{3});
  tabs.DestroyPages();
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(pages[i]->HasWindow()) << i;
  host.DestroyWindow();
}

class Playback : public MainWindow {
 protected:
  void OpenPlayback() {
    playback_ = std::make_unique<CDlgPlayBack>(dlg_.get());
    ASSERT_TRUE(playback_->Create(dlg_.get()));
  }
  void TearDown() override {
    playback_.reset();
    MainWindow::TearDown();
  }
  CDlgLocalFilePlay& Page() { return playback_->Page(); }
  bool WaitBox(const std::string& text) {
    return WaitFor([&] {
      for (const auto& b : boxes_.boxes) {
        if (b.text == text) return true;
      }
      return false;
    });
  }
  // A record file of the simulator's live video of at least minBytes, made
  // with the main window's recording button.
  std::string RecordFromSimulator(uintmax_t minBytes = 60000) {
    dlg_->LoginAll();
    Preview(0);
    EXPECT_TRUE(WaitPictures(0));
    const std::string rec = dir_ + "/rec/clip.qel";
    fs::create_directories(dir_ + "/rec");
    boxes_.paths.push_back(rec);
    test::Click(*dlg_, IDC_RECORD);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(rec) && fs::file_size(rec) > minBytes; }));
    test::Click(*dlg_, IDC_RECORD);
    dlg_->LogoutAll();
    return rec;
  }
  std::unique_ptr<CDlgPlayBack> playback_;
};

TEST_F(Playback, TheSearchListsTheTreeAndReportsTheTotal) {
  Open();
  const fs::path root = MakeTree(dir_);
  OpenPlayback();
  EXPECT_EQ(Page().GetDlgItemText(1035), fs::read_symlink("/proc/self/exe").parent_path().string());
  Page().searchPath_ = root.string();
  Page().UpdateData(false);
  test::Click(Page(), 1038);
  test::Click(Page(), 1039);
  ASSERT_TRUE(WaitBox("文件搜索完毕,共搜索到 4 条记录!"));
  auto* list = Page().Item<ui::ListCtrl>(1136);
  ASSERT_EQ(list->GetItemCount(), 4);
  std::set<std::string> paths;
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(list->GetItemText(row, 0), std::to_string(row + 1));
    paths.insert(list->GetItemText(row, 1));
  }
  EXPECT_EQ(paths, (std::set<std::string>{(root / "a.qel").string(), (root / "sub/c.qel").string(),
                                          (root / "sub/deeper/d.qel").string(), (root / "x.y.qel").string()}));
  EXPECT_TRUE(Page().GetDlgItem(1039)->IsWindowEnabled());
  EXPECT_FALSE(Page().GetDlgItem(1040)->IsWindowEnabled());
}

// The bar shows the entries visited, found or not: held at its tenth entry
// in a folder where nothing matches, the search has moved the bar to 9.
TEST_F(Playback, TheSearchBarMovesForEveryEntry) {
  Open();
  for (int i = 0; i < 30; ++i) Touch(fs::path(dir_) / "other" / (std::to_string(i) + ".dat"));
  OpenPlayback();
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false;
  Page().searchEntryProbe_ = [&](int position) {
    if (position != 9) return;
    std::unique_lock<std::mutex> l(lock);
    held = true;
    changed.notify_all();
    changed.wait_for(l, std::chrono::seconds(30), [&] { return released; });
  };
  auto release = [&] {
    std::lock_guard<std::mutex> l(lock);
    released = true;
    changed.notify_all();
  };
  Page().searchPath_ = dir_ + "/other";
  Page().UpdateData(false);
  test::Click(Page(), 1039);
  auto* bar = Page().Item<ui::Progress>(1222);
  const bool wasHeld = WaitFor([&] {
    std::lock_guard<std::mutex> l(lock);
    return held;
  });
  const bool moved = wasHeld && WaitFor([&] { return bar->GetPos() == 9; });
  release();
  EXPECT_TRUE(wasHeld) << "the search reaches its tenth entry";
  EXPECT_TRUE(moved) << "the bar shows the tenth entry before any file is found; it shows " << bar->GetPos();
  ASSERT_TRUE(WaitBox("文件搜索完毕,共搜索到 0 条记录!"));
  EXPECT_EQ(bar->GetPos(), 0) << "reset at the end";
}

TEST_F(Playback, ThePageWaitsForItsSearchWhenItCloses) {
  Open();
  // A tree large enough that the search is still running when the page goes.
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 50; ++f) Touch(fs::path(dir_) / "big" / std::to_string(d) / (std::to_string(f) + ".qel"));
  }
  OpenPlayback();
  Page().searchPath_ = dir_ + "/big";
  Page().subfolders_ = 1;
  Page().UpdateData(false);
  test::Click(Page(), 1039);
  playback_->DestroyWindow();
  playback_.reset();
  test::ProcessEvents();
  EXPECT_TRUE(boxes_.boxes.empty()) << "no search message after the page has gone";

  OpenPlayback();
  Page().searchPath_ = dir_ + "/big";
  Page().subfolders_ = 1;
  Page().UpdateData(false);
  test::Click(Page(), 1039);
  test::Click(Page(), 1040);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.boxes.empty(); }));
  const int listed = Page().Item<ui::ListCtrl>(1136)->GetItemCount();
  EXPECT_EQ(boxes_.boxes[0].text, "文件搜索完毕,共搜索到 " + std::to_string(listed) + " 条记录!");
}

TEST_F(Playback, ARecordedFilePlaysToItsEndThroughThePageControls) {
  Open();
  const std::string rec = RecordFromSimulator();
  boxes_.boxes.clear();
  OpenPlayback();
  test::Click(Page(), 1124);  // "停" with nothing open is harmless
  test::Click(Page(), 1123);  // "播" without a row does nothing
  EXPECT_EQ(Page().playing_, 0);
  Page().searchPath_ = dir_ + "/rec";
  Page().UpdateData(false);
  test::Click(Page(), 1039);
  ASSERT_TRUE(WaitBox("文件搜索完毕,共搜索到 1 条记录!"));
  test::ClickRow(Page(), 1136, 0);
  test::Click(Page(), 1123);
  ASSERT_EQ(Page().playing_, 1);
  EXPECT_EQ(Page().GetDlgItemText(1134).rfind("当前文件总帧数:", 0), 0u) << Page().GetDlgItemText(1134);
  EXPECT_TRUE(WaitFor([&] { return Page().Item<ui::VideoStatic>(1139)->PicturesShown() >= 1; }));

  const struct {
    int id;
    int code;  // the play-control code the player reports afterwards
  } controls[] = {{1125, 4}, {1123, 0}, {1126, 8}, {1132, 1}, {1132, 0}, {1131, 12}, {1130, 11}};
  for (const auto& c : controls) {
    test::Click(Page(), c.id);
    EXPECT_EQ(QEL_PLAYER_GetPlayStat(0), c.code) << c.id;
  }
  test::Click(Page(), 1146);
  EXPECT_EQ(Page().GetDlgItemText(1134).rfind("视频宽度:", 0), 0u);
  test::Click(Page(), 1147);
  EXPECT_EQ(Page().GetDlgItemText(1134).rfind("帧数:", 0), 0u);
  // With no pacing the file ends soon: the player's message 1124 stops the page.
  ASSERT_TRUE(WaitBox("文件播放完毕!"));
  EXPECT_EQ(Page().playing_, 0);
  EXPECT_EQ(Page().GetDlgItemText(1134), "");
  test::Mouse(Page(), ui::WM_LBUTTONDBLCLK, POINT{1, 1});  // nothing plays: no full screen
}

// The share of the pixels in which two grabs of one window differ.
double Changed(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return 1;
  long changed = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto* px = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* py = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) changed += px[c] != py[c];
  }
  return static_cast<double>(changed) / (static_cast<double>(x.width()) * x.height());
}

// Every pixel of a grab is black: a play window without a picture.
bool AllBlack(const QImage& image) {
  const QImage x = image.convertToFormat(QImage::Format_RGB32);
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      if ((p[c] & 0xFFFFFF) != 0) return false;
    }
  }
  return true;
}

TEST_F(Playback, MovedPicturesLeaveTheMainWindowWithRestoreAndStopClearsThePlayWindow) {
  Open();
  // Long enough for the steps below.
  const std::string rec = RecordFromSimulator(400000);
  OpenPlayback();
  QWidget* mainWindow = dlg_->window();
  test::ProcessEvents();
  const QImage asItWas = mainWindow->grab().toImage();
  ASSERT_TRUE(Page().OpenAndPlay(rec, false));
  // One picture per press of "单", so that the file lasts the test.
  test::Click(Page(), 1129);
  auto* video = Page().Item<ui::VideoStatic>(1139);
  const auto step = [&](QWidget* target) {
    const int before = ui::PicturesPainted(target);
    test::Click(Page(), 1129);
    return WaitFor([&] { return ui::PicturesPainted(target) > before; });
  };
  ASSERT_TRUE(step(video->widget()));

  test::Click(Page(), 1144);  // "移": the pictures go to the main window
  ASSERT_TRUE(step(mainWindow));
  EXPECT_GT(Changed(mainWindow->grab().toImage(), asItWas), 0.05) << "the moved picture shows in the main window";
  test::Click(Page(), 1145);  // "复"
  test::ProcessEvents();
  EXPECT_LT(Changed(mainWindow->grab().toImage(), asItWas), 0.001) << "the main window is back as it was";
  EXPECT_TRUE(step(video->widget())) << "the pictures are back in the play window";

  // Moved again, then "停": both windows lose the stopped player's picture.
  test::Click(Page(), 1144);
  ASSERT_TRUE(step(mainWindow));
  test::Click(Page(), 1124);
  test::ProcessEvents();
  EXPECT_LT(Changed(mainWindow->grab().toImage(), asItWas), 0.001) << "the main window after stop";
  EXPECT_TRUE(AllBlack(video->widget()->grab().toImage())) << "the play window after stop";
}

TEST_F(Playback, ThePositionFollowsTimerOneOnThePlatformClock) {
  Open();
  const std::string rec = RecordFromSimulator();
  ManualClock clock;
  ScopedClock scoped(&clock);
  OpenPlayback();
  ASSERT_TRUE(Page().OpenAndPlay(rec, false));
  test::Click(Page(), 1124);
  auto* position = Page().Item<ui::Trackbar>(1211);
  position->SetPos(500);
  clock.Advance(99);
  ui::FireDueTimers();
  EXPECT_EQ(position->GetPos(), 500);
  clock.Advance(1);
  ui::FireDueTimers();
  EXPECT_EQ(position->GetPos(), 0) << "no file: the position reads -1 and shows the minimum";
  playback_.reset();
}


// ---- on an X server -------------------------------------------------------------------

// Set in the run on an X server of the program's own to the file its test writes when it passed.
constexpr const char* kX11Child = "QEL_DEMO_TEST_X11_PASSED";

// The play window on the screen: the page it sits on is laid out in the
// dialog after it was made, and pictures reach the window from the
// presenting thread. Qt's X11 platform is chosen when the application
// starts, so the case runs in a program of its own, on an Xvfb of this one.
TEST(PlaybackOnX11, ThePlayWindowShowsItsPicturesOverThePlayArea) {
  if (std::getenv(kX11Child) != nullptr) GTEST_SKIP() << "the run on X11 itself";
  // A screen that holds the main window and the dialog over it.
  const ui::test::OwnXServer& x = ui::test::StartOwnXServer(1280, 1024);
  if (!x.installed) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  const std::string passed = ::testing::TempDir() + "demo_x11_passed." + std::to_string(::getpid());
  std::remove(passed.c_str());
  std::string why;
  const int code = qel::test::RunThisProgramAgain(
      "PlaybackX11.*", kX11Child, passed,
      [&] {
        ::setenv("DISPLAY", x.display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return std::string();
      },
      &why);
  EXPECT_EQ(code, 0) << why << " (the run on X11 failed; its output is above)";
  EXPECT_TRUE(std::ifstream(passed).good()) << "the run on X11 did not reach its end";
  std::remove(passed.c_str());
}

::testing::AssertionResult PlayAreaAndTabRow(QWidget* video, QWidget* tab, const QRect& row, const QImage& tabRow,
                                             bool process);

class PlaybackX11 : public Playback {
 protected:
  void SetUp() override {
    if (std::getenv(kX11Child) == nullptr) GTEST_SKIP() << "runs in PlaybackOnX11's program";
    Playback::SetUp();
  }
  void TearDown() override {
    if (sim_) Playback::TearDown();
  }
  // In the playback dialog's modal run, as the operator does: "文" opens the
  // recording, which the player plays one picture at a press of "单" so that
  // the screen can be read against the picture; "播" plays it to its end.
  void PlayOnScreen(CDlgPlayBack& playback, const std::string& rec) {
    CDlgLocalFilePlay& page = playback.Page();
    QWidget* video = page.Item<ui::VideoStatic>(1139)->widget();
    QWidget* tab = playback.GetDlgItem(1113)->widget();
    ASSERT_TRUE(WaitFor([&] { return video->window()->windowHandle() && video->window()->windowHandle()->isExposed(); }))
        << "the playback dialog was never shown";
    // The row of tabs: the tab control above its page.
    const QRect row(0, 0, tab->width(), page.window()->y() - tab->y());
    ASSERT_GT(row.height(), 0);
    const QImage tabRow = tab->grab(row).toImage();
    ASSERT_TRUE(PlayAreaAndTabRow(video, tab, row, tabRow, true)) << "before the file is opened";

    boxes_.paths.push_back(rec);
    test::Click(page, 1135);  // "文"
    ASSERT_EQ(page.playing_, 1) << "the recording did not open";
    test::Click(page, 1129);  // "单"
    const auto step = [&](bool process) {
      const int before = ui::PicturesPainted(video);
      test::Click(page, 1129);
      if (process) return WaitFor([&] { return ui::PicturesPainted(video) > before; });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ui::PicturesPainted(video) <= before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return true;
    };
    ASSERT_TRUE(step(true)) << "no picture of the recording was shown";
    ASSERT_TRUE(WaitFor([&] { return ui::PicturesDrawnDirectly(video); }))
        << "the play window never drew its pictures directly";
    for (int i = 0; i < 5; ++i) test::ProcessEvents();
    // From here the UI thread processes no event until the end is played.
    ASSERT_TRUE(step(false)) << "the next picture was not drawn";
    EXPECT_TRUE(PlayAreaAndTabRow(video, tab, row, tabRow, false)) << "a picture of the recording";

    test::Click(page, 1123);  // "播"
    ASSERT_TRUE(WaitBox("文件播放完毕!"));
    EXPECT_EQ(page.playing_, 0);
    EXPECT_TRUE(PlayAreaAndTabRow(video, tab, row, tabRow, true)) << "after the end of the file";
  }
};

// Reads the screen until the play area (inside its one-pixel border) shows
// only the colour and no pixel of it lies within 12 pixels around the area.
::testing::AssertionResult PlayAreaShows(QWidget* w, uint32_t colour) {
  const QRect area = ui::test::ScreenArea(w);
  constexpr int kRing = 12;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int inside = 0, outside = 0;
  do {
    const QImage seen = ui::test::ScreenPixels(std::getenv("DISPLAY"), area.adjusted(-kRing, -kRing, kRing, kRing));
    inside = outside = 0;
    for (int y = 0; y < seen.height(); ++y) {
      for (int x = 0; x < seen.width(); ++x) {
        const bool same = (seen.pixel(x, y) & 0xFFFFFFu) == colour;
        const QPoint p(x - kRing, y - kRing);
        if (QRect(QPoint(0, 0), area.size()).adjusted(2, 2, -2, -2).contains(p)) {
          inside += !same;
        } else if (!QRect(QPoint(0, 0), area.size()).contains(p)) {
          outside += same;
        }
      }
    }
    if (inside == 0 && outside == 0) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return ::testing::AssertionFailure() << inside << " pixels of the play area at (" << area.x() << ", " << area.y()
                                       << ") do not show the picture, " << outside << " around it do";
}

// As the main window's "回放" opens it: a modal run, in which this runs.
void ShowPicturesInPlayWindow(CDlgPlayBack& playback) {
  ui::VideoStatic* video = playback.Page().Item<ui::VideoStatic>(1139);  // the play window
  QWidget* w = video->widget();
  const HWND h = ui::RegisterWidget(w);
  // An assertion that fails ends the run, so that the test goes on.
  const auto fail = [&](const char* what) {
    ADD_FAILURE() << what;
    playback.EndDialog(ui::IDCANCEL);
  };
  if (!WaitFor([&] {
        test::ProcessEvents();
        return w->window()->windowHandle() && w->window()->windowHandle()->isExposed();
      })) {
    return fail("the playback dialog was never shown");
  }
  const auto present = [&](uint32_t colour, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF000000u | colour);
    std::thread t([&] { qel::PresentToWindow(h, pixels.data(), width, height, width * 4); });
    t.join();
  };
  // The first picture goes through Qt's paint and gives the window its native window.
  present(0x808080, w->width(), w->height());
  if (!WaitFor([&] {
        test::ProcessEvents();
        return ui::PicturesDrawnDirectly(w);
      })) {
    return fail("the play window never drew its pictures directly");
  }
  for (int i = 0; i < 5; ++i) test::ProcessEvents();
  // From here the UI thread processes no event.
  present(0xC00000, w->width(), w->height());
  EXPECT_TRUE(PlayAreaShows(w, 0xC00000)) << "a picture of the play window's size";
  present(0x00C000, w->width() / 2 + 3, w->height() / 3);
  EXPECT_TRUE(PlayAreaShows(w, 0x00C000)) << "a picture of another size";
  playback.EndDialog(ui::IDCANCEL);
}

TEST_F(PlaybackX11, ThePlayWindowShowsItsPicturesOverThePlayArea) {
  Open();
  CDlgPlayBack playback(dlg_.get());
  QTimer::singleShot(0, [&] { ShowPicturesInPlayWindow(playback); });
  playback.DoModal(dlg_.get());
  if (!HasFailure()) std::ofstream(std::getenv(kX11Child)) << "passed\n";
}

// ---- the operator's path: 回放 in the main window, 文 a recording ------------------------

// What Qt paints in the play window: its latest picture over all of it, black without one.
QImage AsPainted(QWidget* video) {
  QImage out(ui::test::ScreenArea(video).size(), QImage::Format_RGB32);
  out.setDevicePixelRatio(video->devicePixelRatioF());
  out.fill(Qt::black);
  QImage picture;
  if (ui::LatestPicture(video, &picture)) {
    QPainter p(&out);
    p.drawImage(video->rect(), picture);
  }
  return out;
}

// Reads the screen until the play area shows what Qt paints in the play
// window and the tab row (row, in the tab control's coordinates) shows
// tabRow, each where the dialog has it; with process the UI thread runs its
// events meanwhile, else it runs none. False after 10 s, with what differs
// and where the play window's native window lies.
::testing::AssertionResult PlayAreaAndTabRow(QWidget* video, QWidget* tab, const QRect& row, const QImage& tabRow,
                                             bool process) {
  const std::string display = std::getenv("DISPLAY");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  double play = 1, tabs = 1;
  do {
    if (process) test::ProcessEvents();
    play = Changed(ui::test::ScreenPixels(display, ui::test::ScreenArea(video)), AsPainted(video));
    tabs = Changed(ui::test::ScreenPixels(display, ui::test::ScreenArea(tab, row)), tabRow);
    if (play == 0 && tabs == 0) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  const QWidget* top = video->window();
  const QPoint want = video->mapTo(top, QPoint(0, 0));
  const QWindow* native = video->windowHandle();
  const QPoint put = native ? native->geometry().topLeft() : want;
  return ::testing::AssertionFailure() << play * 100 << "% of the play area at (" << want.x() << ", " << want.y()
                                       << ") in the dialog and " << tabs * 100
                                       << "% of the tab row differ from what the dialog paints there; the play "
                                          "window's native window lies at ("
                                       << put.x() << ", " << put.y() << ") in its parent";
}

TEST_F(PlaybackX11, ARecordingOpenedWithTheFileButtonShowsOverThePlayAreaAndNeverOverTheTabRow) {
  Open();
  const std::string rec = RecordFromSimulator(400000);
  boxes_.boxes.clear();
  bool opened = false;
  test::OnNextModal([&](ui::Dialog& d) {
    opened = true;
    PlayOnScreen(dynamic_cast<CDlgPlayBack&>(d), rec);
    d.EndDialog(ui::IDCANCEL);
  });
  test::Click(*dlg_, IDC_PLAYBACK);
  ASSERT_TRUE(opened) << "回放 opened no dialog";
  if (!HasFailure()) std::ofstream(std::getenv(kX11Child)) << "passed\n";
}

}  // namespace
}  // namespace qel::demo
