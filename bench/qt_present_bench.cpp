// Live pictures in Qt windows on an X server, the two ways the window host
// can show them, in the same process and run.
//
// BM_QtWindows/views:N: N windows of 352 x 288 (registered child widgets of
//   one top-level window, in a grid) on an Xvfb the program starts, each fed
//   by a thread of its own that presents a 352 x 288 picture 25 times a
//   second, while the UI thread runs its event loop.
//   direct: the presenting threads draw the pictures into the windows' native
//           X windows (the host's way on X11);
//   repaint: every picture is left to the UI thread's repaint (the host's way
//           elsewhere, and on X11 before pictures were drawn directly).
//   The two sides run in turn, several rounds, the order alternating; each
//   round measures the processor time of this process and of the X server
//   over a few seconds after a settling time. Reported: the median cores of
//   each side (process, server), microseconds of both per picture shown, the
//   ratio direct / repaint of the total per picture, and the pictures shown
//   per second on each side.
//
// Rounds: QEL_BENCH_ROUNDS (default 3). Pin the program to quiet cores; the
// X server runs wherever the system puts it.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture_host.h"
#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"

namespace {

constexpr int kWidth = 352, kHeight = 288;
constexpr int kSettleMs = 1000, kMeasureMs = 3000;

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// User and system time of another process, from /proc.
double ProcessSeconds(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += line[i];
    }
  }
  // Fields from the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A grid of n windows, all shown the one way.
struct Grid {
  std::unique_ptr<QWidget> top;
  std::vector<QWidget*> views;
  std::vector<HWND> handles;

  Grid(int n, bool direct) : top(std::make_unique<QWidget>()) {
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = (n + cols - 1) / cols;
    top->resize(cols * kWidth, rows * kHeight);
    for (int i = 0; i < n; ++i) {
      auto* v = new QWidget(top.get());
      v->setGeometry((i % cols) * kWidth, (i / cols) * kHeight, kWidth, kHeight);
      handles.push_back(qel::ui::RegisterWidget(v));
      qel::ui::AllowDirectPictures(v, direct);
      views.push_back(v);
    }
  }
  int Painted() const {
    int sum = 0;
    for (QWidget* v : views) sum += qel::ui::PicturesPainted(v);
    return sum;
  }
};

// n threads presenting 25 pictures a second each until stopped.
class Presenters {
 public:
  explicit Presenters(const std::vector<HWND>& windows) {
    for (size_t i = 0; i < windows.size(); ++i) {
      threads_.emplace_back([this, h = windows[i], seed = static_cast<uint32_t>(i)] { Run(h, seed); });
    }
  }
  ~Presenters() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;

  void Run(HWND h, uint32_t seed) {
    // Two pictures of noise, shown in turn.
    std::vector<uint32_t> pictures[2];
    uint32_t x = seed * 2654435761u + 1;
    for (auto& p : pictures) {
      p.resize(static_cast<size_t>(kWidth) * kHeight);
      for (uint32_t& px : p) {
        x = x * 1664525u + 1013904223u;
        px = x >> 8;
      }
    }
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; !stop_.load(); ++i) {
      qel::PresentToWindow(h, pictures[i & 1].data(), kWidth, kHeight, kWidth * 4);
      next += std::chrono::milliseconds(40);
      std::this_thread::sleep_until(next);
    }
  }
};

struct Round {
  double cores = 0, serverCores = 0, perSecond = 0;
};

Round Measure(Grid& grid, int serverPid) {
  grid.top->show();
  Round r;
  {
    Presenters presenters(grid.handles);
    RunEventLoop(kSettleMs);
    const double cpu0 = ProcessSeconds(), server0 = ProcessSeconds(serverPid);
    const int painted0 = grid.Painted();
    const auto t0 = std::chrono::steady_clock::now();
    RunEventLoop(kMeasureMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cores = (ProcessSeconds() - cpu0) / seconds;
    r.serverCores = (ProcessSeconds(serverPid) - server0) / seconds;
    r.perSecond = (grid.Painted() - painted0) / seconds;
  }
  grid.top->hide();
  RunEventLoop(100);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_QtWindows(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto& server = qel::ui::test::StartOwnXServer(2900, 2400);
  if (server.display.empty()) {
    state.SkipWithError("needs Xvfb (the X server the benchmark starts)");
    return;
  }
  if (!qel::ui::EnsureApplication()) {
    state.SkipWithError("no Qt application");
    return;
  }
  const char* roundsSetting = std::getenv("QEL_BENCH_ROUNDS");
  const int rounds = roundsSetting ? std::max(1, std::atoi(roundsSetting)) : 3;
  Grid direct(n, true), repaint(n, false);
  std::vector<double> dCores, dServer, dRate, rCores, rServer, rRate, ratio;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      Round d, r;
      if (i % 2 == 0) {
        d = Measure(direct, server.pid);
        r = Measure(repaint, server.pid);
      } else {
        r = Measure(repaint, server.pid);
        d = Measure(direct, server.pid);
      }
      dCores.push_back(d.cores);
      dServer.push_back(d.serverCores);
      dRate.push_back(d.perSecond);
      rCores.push_back(r.cores);
      rServer.push_back(r.serverCores);
      rRate.push_back(r.perSecond);
      const double dPer = (d.cores + d.serverCores) / std::max(1.0, d.perSecond);
      const double rPer = (r.cores + r.serverCores) / std::max(1.0, r.perSecond);
      ratio.push_back(dPer / rPer);
    }
  }
  state.counters["direct_cores"] = Median(dCores);
  state.counters["direct_server_cores"] = Median(dServer);
  state.counters["direct_shown_per_s"] = Median(dRate);
  state.counters["direct_us_per_picture"] = 1e6 * (Median(dCores) + Median(dServer)) / std::max(1.0, Median(dRate));
  state.counters["repaint_cores"] = Median(rCores);
  state.counters["repaint_server_cores"] = Median(rServer);
  state.counters["repaint_shown_per_s"] = Median(rRate);
  state.counters["repaint_us_per_picture"] = 1e6 * (Median(rCores) + Median(rServer)) / std::max(1.0, Median(rRate));
  state.counters["ratio"] = Median(ratio);
}

BENCHMARK(BM_QtWindows)->ArgName("views")->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The benchmark's own X server, for the Qt platform that draws on X11.
  const auto& server = qel::ui::test::StartOwnXServer(2900, 2400);
  if (!server.display.empty()) {
    ::setenv("DISPLAY", server.display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
