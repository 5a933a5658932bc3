// The local file search of the playback page.
//
//   BM_WideFolder   one folder of 200,000 files, none of them a record file
//   BM_DeepTree     1,500 folders each inside the one before (a 9,000-byte
//                   path at the bottom), a record file at the bottom
//   BM_StopInWide   the wide folder, stopped by another thread after its
//                   first 1,000 entries: the time from the stop to the end
//                   of the scan
//
// Counters: peak_heap_bytes, the most heap the scan held at once (every
// allocation of the process is counted while the scan runs, so the figure is
// an upper bound); entries, the entries visited.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "playback_dlg.h"

namespace {

std::atomic<long long> gHeld{0};
std::atomic<long long> gPeak{0};

void Count(long long bytes) {
  const long long now = gHeld.fetch_add(bytes) + bytes;
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every block carries its size in front so that the delete can count it.
void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  Count(static_cast<long long>(size));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  Count(-static_cast<long long>(*reinterpret_cast<size_t*>(block)));
  std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

struct Trees {
  std::string root;
  std::string wide;
  std::string deep;
  Trees() {
    char pattern[] = "/tmp/qel-search-bench-XXXXXX";
    root = mkdtemp(pattern);
    wide = root + "/wide";
    deep = root + "/deep";
    ::mkdir(wide.c_str(), 0700);
    ::mkdir(deep.c_str(), 0700);
    const int w = ::open(wide.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 200000; ++i) {
      ::close(::openat(w, ("file-" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT, 0600));
    }
    ::close(w);
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 1500; ++level) {
      ::mkdirat(fd, "level", 0700);
      const int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "f.qel", O_WRONLY | O_CREAT, 0600));
    ::close(fd);
  }
  ~Trees() {
    const std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", root.c_str());
  }
};

Trees& TheTrees() {
  static Trees trees;
  return trees;
}

void Scan(benchmark::State& state, const std::string& folder) {
  long long peak = 0;
  int entries = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    entries = 0;
    const long long before = gHeld.load();
    gPeak.store(before);
    qel::demo::ScanFolder(folder, true, "qel", stop, [](const qel::demo::FoundFile&) {}, [&](int) { ++entries; });
    peak = std::max(peak, gPeak.load() - before);
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["entries"] = entries;
}

void BM_WideFolder(benchmark::State& state) { Scan(state, TheTrees().wide); }
void BM_DeepTree(benchmark::State& state) { Scan(state, TheTrees().deep); }

void BM_StopInWide(benchmark::State& state) {
  const std::string folder = TheTrees().wide;
  double worst = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> entries{0};
    std::chrono::steady_clock::time_point stopped;
    std::thread stopper([&] {
      while (entries.load() < 1000) std::this_thread::yield();
      stopped = std::chrono::steady_clock::now();
      stop.store(true);
    });
    qel::demo::ScanFolder(folder, true, "qel", stop, [](const qel::demo::FoundFile&) {}, [&](int) { ++entries; });
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    worst = std::max(worst, std::chrono::duration<double, std::micro>(ended - stopped).count());
    state.counters["entries"] = entries.load();
  }
  state.counters["stop_to_end_us"] = worst;
}

BENCHMARK(BM_WideFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopInWide)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
