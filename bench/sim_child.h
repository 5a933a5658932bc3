// Device simulators serving from a child process of a benchmark (the same
// program run again with an environment variable set), so that their sending
// counts in neither the benchmark's processor time nor its threads.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/devicesim/devicesim.h"

namespace qel::bench {

// The child's side: `count` simulators of the profile with the sample media,
// streams paced at the frame rate without sound. Writes each one's command
// and data ports to stdout and serves until its stdin closes.
inline int ServeSimulators(int count, const qel::sim::DeviceProfile& profile = {}) {
  std::vector<std::unique_ptr<qel::sim::DeviceSim>> sims;
  for (int i = 0; i < count; ++i) {
    auto sim = std::make_unique<qel::sim::DeviceSim>(profile);
    qel::sim::StreamOptions o;
    o.audio = false;
    if (!sim->LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())) || !sim->Start()) return 1;
    sim->SetStreamOptions(o);
    std::printf("%u %u\n", sim->CommandPort(), sim->DataPort());
    sims.push_back(std::move(sim));
  }
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

// The parent's side: runs this program again with `env`=`value` (its main
// then calls ServeSimulators) and reads the ports of `count` simulators.
// The child ends when this object is destroyed.
struct SimulatorChild {
  pid_t pid = -1;
  int toChild = -1;
  std::vector<std::pair<uint16_t, uint16_t>> ports;  // command, data

  bool Start(const char* env, const std::string& value, size_t count) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv(env, value.c_str(), 1);
      char self[] = "/proc/self/exe";
      char* argv[] = {self, nullptr};
      ::execv(self, argv);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild = in[1];
    FILE* f = ::fdopen(out[0], "r");
    unsigned command = 0, data = 0;
    while (ports.size() < count && std::fscanf(f, "%u %u", &command, &data) == 2) {
      ports.emplace_back(static_cast<uint16_t>(command), static_cast<uint16_t>(data));
    }
    std::fclose(f);
    return ports.size() == count;
  }
  ~SimulatorChild() {
    if (toChild >= 0) ::close(toChild);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace qel::bench
