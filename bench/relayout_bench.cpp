// One relayout of a window full of live views, as an application sees it.
//
// BM_Relayout/views:N: a plain top-level QWidget on an Xvfb the program starts
//   (Qt's xcb platform) holds N QWidgets in a QGridLayout, each registered
//   with qel::ui::RegisterWidget and playing a live view into its handle
//   through the client library: the CIF sub-streams of device simulators on
//   loopback, 16 channels each (16 views: one simulator, 64 views: four), in
//   a process of their own. Once every view has shown pictures and they are
//   drawn into the views' native windows by the presenting threads, the
//   container is resized 20 times, between two sizes in turn; an empty first
//   row and column of the grid take 1/33 of the container, so that every
//   view moves and changes size each time. For each relayout:
//     cpu_ms   the UI thread's processor time (CLOCK_THREAD_CPUTIME_ID),
//     wall_ms  the wall time from the resize until the layout is applied and
//              the UI thread has handled every event it caused: events are
//              processed until none is pending, then a client message sent to
//              the container's window over Qt's own connection to the X
//              server must come back (the server has carried out every
//              request Qt made before it, and the events those caused come
//              before it); this repeats until a round brings no other event;
//     x_events the X events the UI thread handled.
//   Reported: the median of each; the views:64 run also reports cpu_ratio and
//   wall_ratio, its medians over those of the views:16 run before it in the
//   same process. Work that each view adds alike makes a ratio of 4 (the
//   container has the same two sizes for both counts), work that grows with
//   the square of the views one of 16; what a relayout costs whatever the
//   number of views pulls the ratios below that.
//
// Run a Release build with QEL_ASSIST_KEY set, pinned to quiet cores
// (`taskset -c 4,5 build/rel/bin/bench_relayout`). QEL_BENCH_HELPER_CPUS
// (a CPU list such as 0-3 or 2,3) moves the X server and the simulators'
// process to those CPUs; without it they share the program's CPUs.
#include <QELClient.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QSpacerItem>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture_host.h"
#include "qel/devicesim/devicesim.h"
#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "sim_child.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannelsPerDevice = 16;
constexpr int kRelayouts = 20;
constexpr QSize kSizes[2] = {QSize(1280, 960), QSize(1600, 1200)};
constexpr int kScreenWidth = 1920, kScreenHeight = 1440;
constexpr int kShownDeadlineMs = 60000;
constexpr int kMarkDeadlineMs = 10000;
constexpr const char* kDevicesEnv = "QEL_RELAYOUT_BENCH_DEVICES";
constexpr const char* kHelperCpusEnv = "QEL_BENCH_HELPER_CPUS";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Moves every thread of a process (0: the calling thread, and so the threads
// it starts) to the CPUs of QEL_BENCH_HELPER_CPUS ("0-3", "2,3,6"), when set.
void MoveToHelperCpus(pid_t pid) {
  const char* list = std::getenv(kHelperCpusEnv);
  if (list == nullptr || *list == '\0' || pid < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  const char* p = list;
  for (;;) {
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p) break;
    long last = first;
    if (*end == '-') last = std::strtol(end + 1, &end, 10);
    for (long c = first; c <= last && c >= 0 && c < CPU_SETSIZE; ++c) CPU_SET(static_cast<int>(c), &set);
    if (*end != ',') break;
    p = end + 1;
  }
  std::vector<pid_t> threads;
  if (pid == 0) {
    threads.push_back(0);
  } else if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    }
    ::closedir(dir);
  }
  bool moved = CPU_COUNT(&set) != 0 && !threads.empty();
  for (pid_t t : threads) moved = moved && ::sched_setaffinity(t, sizeof set, &set) == 0;
  if (!moved) std::fprintf(stderr, "%s=%s: process %d not moved\n", kHelperCpusEnv, list, static_cast<int>(pid));
}

// ---- the devices, in a process of their own -----------------------------------------

// The child: `count` simulators of 16 channels (see sim_child.h).
int RunDevices(int count) {
  MoveToHelperCpus(0);
  qel::sim::DeviceProfile profile;
  profile.channels = kChannelsPerDevice;
  profile.videoInputs = kChannelsPerDevice;
  return qel::bench::ServeSimulators(count, profile);
}

// ---- the round trip to the X server over Qt's connection ----------------------------

// Sends a client message to a window of Qt's over Qt's own connection and
// processes events until the UI thread has handled it; counts the other X
// events the UI thread handles.
class XMark : public QAbstractNativeEventFilter {
 public:
  XMark() {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) c_ = x11->connection();
    if (c_ == nullptr) return;
    static const char kName[] = "QEL_BENCH_RELAYOUT_MARK";
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof kName - 1, kName), nullptr);
    if (r != nullptr) atom_ = r->atom;
    std::free(r);
    if (atom_ != 0) QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
  }
  ~XMark() override {
    if (atom_ != 0) QAbstractEventDispatcher::instance()->removeNativeEventFilter(this);
  }
  bool usable() const { return atom_ != 0; }
  int events() const { return events_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* m = static_cast<const xcb_client_message_event_t*>(message);
      if (m->type == atom_) {
        seen_ = m->data.data32[0];
        return true;
      }
    }
    ++events_;
    return false;
  }

  // False when the mark has not come back by the deadline.
  bool RoundTrip(uint32_t window) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = atom_;
    m.data.data32[0] = ++sent_;
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kMarkDeadlineMs);
    QTimer wake;  // a blocked wait looks at the deadline now and then
    wake.start(500);
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    while (seen_ != sent_) {
      if (Clock::now() > deadline) return false;
      d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_atom_t atom_ = 0;
  uint32_t sent_ = 0, seen_ = 0;
  int events_ = 0;
};

// Processes events until none is pending and a round trip to the X server
// brings no other event. False when the server did not answer.
bool Settle(XMark& mark, uint32_t window) {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  for (;;) {
    while (d->processEvents(QEventLoop::AllEvents)) {
    }
    const int before = mark.events();
    if (!mark.RoundTrip(window)) return false;
    bool more = mark.events() != before;
    while (d->processEvents(QEventLoop::AllEvents)) more = true;
    if (!more) return true;
  }
}

// ---- the grid ------------------------------------------------------------------------

struct Grid {
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  std::vector<QWidget*> views;
  std::vector<HWND> handles;

  explicit Grid(int n) {
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = (n + cols - 1) / cols;
    auto* grid = new QGridLayout(top.get());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // Row and column 0 are empty and take 1/33 of the container: the first
    // view moves with the container's size as the others do.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    for (int r = 1; r <= rows; ++r) grid->setRowStretch(r, 32 / rows);
    for (int c = 1; c <= cols; ++c) grid->setColumnStretch(c, 32 / cols);
    for (int i = 0; i < n; ++i) {
      auto* v = new QWidget;
      grid->addWidget(v, 1 + i / cols, 1 + i % cols);
      handles.push_back(qel::ui::RegisterWidget(v));
      views.push_back(v);
    }
    top->resize(kSizes[0]);
  }
};

struct Views {
  std::vector<DVR_USER_HANDLE> users;
  std::vector<DVR_REAL_HANDLE> views;
  ~Views() {
    for (DVR_REAL_HANDLE h : views) QEL_DVR_StopRealPlay(h);
    for (DVR_USER_HANDLE u : users) QEL_DVR_Logout(u);
  }
};

// Waits until every view has been drawn into directly a few times. Returns
// the views that have not, by the deadline.
int WaitForDirectPictures(const Grid& grid) {
  std::vector<int> directFrom(grid.views.size(), -1);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kShownDeadlineMs);
  for (;;) {
    int waiting = 0;
    for (size_t i = 0; i < grid.views.size(); ++i) {
      QWidget* v = grid.views[i];
      const int painted = qel::ui::PicturesPainted(v);
      if (!qel::ui::PicturesDrawnDirectly(v) || painted == 0) {
        ++waiting;
      } else if (directFrom[i] < 0) {
        directFrom[i] = painted;
        ++waiting;
      } else if (painted < directFrom[i] + 3) {
        ++waiting;
      }
    }
    if (waiting == 0 || Clock::now() > deadline) return waiting;
    RunEventLoop(50);
  }
}

struct Result {
  double cpuMs = 0, wallMs = 0;
};
Result g_sixteen;  // the views:16 run, for the ratios of the views:64 run

void BM_Relayout(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto& server = qel::ui::test::StartOwnXServer(kScreenWidth, kScreenHeight);
  if (server.display.empty()) {
    state.SkipWithError("needs Xvfb (the X server the benchmark starts)");
    return;
  }
  if (!qel::ui::EnsureApplication() || QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("no Qt application on the xcb platform");
    return;
  }
  static const bool sdk = QEL_DVR_InitSDK();
  if (!sdk) {
    state.SkipWithError("the client library did not start");
    return;
  }
  const int devices = (n + kChannelsPerDevice - 1) / kChannelsPerDevice;
  qel::bench::SimulatorChild sims;
  if (!sims.Start(kDevicesEnv, std::to_string(devices), static_cast<size_t>(devices))) {
    state.SkipWithError("the simulators did not start (sample media built?)");
    return;
  }
  Grid grid(n);
  grid.top->show();
  XMark mark;
  if (!mark.usable() || !Settle(mark, static_cast<uint32_t>(grid.top->winId()))) {
    state.SkipWithError("no round trip to the X server over Qt's connection");
    return;
  }
  Views live;
  for (auto& [command, data] : sims.ports) {
    live.users.push_back(QEL_DVR_Login("127.0.0.1", command, "admin", "123456", nullptr));
    if (live.users.back() == nullptr) {
      state.SkipWithError("login failed (is QEL_ASSIST_KEY set?)");
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    const size_t device = static_cast<size_t>(i / kChannelsPerDevice);
    DVR_CLIENT_INFO info{};
    info.channel = 1 + i % kChannelsPerDevice;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.playWnd = grid.handles[static_cast<size_t>(i)];
    info.dataPort = sims.ports[device].second;
    info.streamType = 1;
    DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(live.users[device], &info);
    if (h == nullptr) {
      state.SkipWithError(("view " + std::to_string(i) + " did not start").c_str());
      return;
    }
    live.views.push_back(h);
  }
  if (const int waiting = WaitForDirectPictures(grid); waiting != 0) {
    state.SkipWithError((std::to_string(waiting) + " views showed no pictures drawn directly in time").c_str());
    return;
  }
  RunEventLoop(1000);

  const auto window = static_cast<uint32_t>(grid.top->winId());
  std::vector<double> cpu, wall, events;
  for (auto _ : state) {
    for (int i = 0; i < kRelayouts; ++i) {
      if (!Settle(mark, window)) {
        state.SkipWithError("the X server did not answer");
        return;
      }
      const int events0 = mark.events();
      const double cpu0 = ThreadCpuMs();
      const auto t0 = Clock::now();
      grid.top->resize(kSizes[(i + 1) % 2]);
      if (!Settle(mark, window)) {
        state.SkipWithError("the X server did not answer");
        return;
      }
      wall.push_back(Ms(Clock::now() - t0));
      cpu.push_back(ThreadCpuMs() - cpu0);
      events.push_back(mark.events() - events0);
    }
  }
  const Result r{Median(cpu), Median(wall)};
  state.counters["cpu_ms"] = r.cpuMs;
  state.counters["wall_ms"] = r.wallMs;
  state.counters["x_events"] = Median(events);
  if (n == 16) g_sixteen = r;
  if (n == 64 && g_sixteen.cpuMs > 0) {
    state.counters["cpu_ratio"] = r.cpuMs / g_sixteen.cpuMs;
    state.counters["wall_ratio"] = r.wallMs / g_sixteen.wallMs;
  }
}

BENCHMARK(BM_Relayout)->ArgName("views")->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* devices = std::getenv(kDevicesEnv)) return RunDevices(std::atoi(devices));
  // The benchmark's own X server, for Qt's xcb platform.
  const auto& server = qel::ui::test::StartOwnXServer(kScreenWidth, kScreenHeight);
  if (!server.display.empty()) {
    ::setenv("DISPLAY", server.display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    MoveToHelperCpus(server.pid);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
