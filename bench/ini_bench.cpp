// INI documents of hostile size: a file of many small sections and a file of
// one section with many keys, loaded, read the way the demo reads its device
// list (256 sections of 8 keys), rewritten and saved.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "qel/ini.h"

namespace {

// A private folder with config.ini of about size bytes.
class JunkFile {
 public:
  JunkFile(size_t size, bool sections) {
    char tmpl[] = "/tmp/qelbench.XXXXXX";
    if (mkdtemp(tmpl) != nullptr) folder_ = tmpl;
    path_ = folder_ + "/config.ini";
    std::string text = "[Globe]\r\nDvrCount=2147483647\r\n[junk]\r\n";
    while (text.size() < size) {
      const std::string n = std::to_string(text.size());
      text.append(sections ? "[s" : "k").append(n).append(sections ? "]\r\n" : "=v\r\n");
    }
    std::ofstream(path_, std::ios::binary) << text;
    size_ = text.size();
  }
  ~JunkFile() {
    std::remove(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& Path() const { return path_; }
  size_t Size() const { return size_; }

 private:
  std::string folder_;
  std::string path_;
  size_t size_ = 0;
};

const char* const kKeys[] = {"name", "ip", "user", "passwd", "cmdport", "sceneport", "downport", "audioport"};

std::string DeviceSection(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "dvr%04d", i);
  return name;
}

void BM_Load(benchmark::State& state, bool sections) {
  const JunkFile file(static_cast<size_t>(state.range(0)), sections);
  for (auto _ : state) {
    qel::IniFile ini;
    benchmark::DoNotOptimize(ini.Load(file.Path()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}

// Load, the device list's reads, its rewrite of every device section, save.
void BM_DeviceListRoundTrip(benchmark::State& state, bool sections) {
  const JunkFile file(static_cast<size_t>(state.range(0)), sections);
  for (auto _ : state) {
    qel::IniFile ini;
    ini.Load(file.Path());
    for (int i = 0; i < 256; ++i) {
      for (const char* key : kKeys) benchmark::DoNotOptimize(ini.GetString(DeviceSection(i), key, ""));
    }
    ini.DeleteSection("Globe");
    for (int i = 0; i < 256; ++i) ini.DeleteSection(DeviceSection(i));
    ini.WriteInt("Globe", "DvrCount", 256);
    for (int i = 0; i < 256; ++i) {
      for (const char* key : kKeys) ini.WriteString(DeviceSection(i), key, "x");
    }
    benchmark::DoNotOptimize(ini.Save());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}

BENCHMARK_CAPTURE(BM_Load, sections, true)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, keys, false)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeviceListRoundTrip, sections, true)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeviceListRoundTrip, keys, false)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
