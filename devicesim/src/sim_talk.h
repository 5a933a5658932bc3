// The device's voice talk: the talk commands (open, start, stop), the talk data
// port on which clients connect to talk (a fetched talk of the newer firmware,
// or the older firmware's talk on a live stream), the client's talk frames as
// the device received them, and the device's own voice sent back.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_model.h"
#include "media.h"
#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "sim_listener.h"
#include "sim_records.h"
#include "sim_workers.h"
#include "stream_server.h"

namespace qel::sim {

class TalkServer {
 public:
  // liveChannel: the channel of live stream `stream` when it belongs to
  // session `session` (the older talk's connection names one).
  using LiveChannelFn = std::function<std::optional<int32_t>(int32_t session, int32_t stream)>;

  TalkServer(DeviceModel& model, LiveChannelFn liveChannel, std::function<void(const std::string&)> log);
  ~TalkServer();
  TalkServer(const TalkServer&) = delete;
  TalkServer& operator=(const TalkServer&) = delete;

  // Listens on the options' port; when that is sharedPort (the stream data
  // port, not 0) it does not listen: the data port hands it the talk
  // connections (ServeOpening).
  bool Start(uint32_t bindAddr, uint16_t sharedPort = 0);
  void Stop();
  uint16_t Port() const { return listener_.Running() ? listener_.Port() : sharedPort_; }
  // A connection of the shared data port whose 12-byte opening was read:
  // the older talk's opening (kind 3), or a fetched talk of this session that
  // waits for its connection, is served to its end (true); anything else is
  // left alone.
  bool ServeOpening(Socket* socket, const SIM_DATA_OPENING& opening);

  static bool Handles(uint32_t code);
  SimReply Handle(const CommandContext& ctx, const SimRequest& request, Effects* effects);
  void EndSession(int32_t sessionId);
  // The older firmware's talks on these live streams of the session end
  // (their streams were closed): their connections close.
  void EndOldTalks(int32_t sessionId, const std::vector<int32_t>& streamIds);

  // The voice the device sends: 288-byte Layer II frames (none: it sends nothing).
  void SetVoice(std::vector<std::vector<uint8_t>> frames);
  void SetOptions(const TalkOptions& options);
  std::vector<SimTalk> Talks() const;
  bool WaitForTalks(const std::function<bool(const std::vector<SimTalk>&)>& pred, uint32_t timeoutMs) const;

 private:
  struct Talk;

  SimReply Open(const CommandContext& ctx, const SimRequest& r, Effects* fx);
  SimReply StartTalk(const SimRequest& r, Effects* fx);
  SimReply StopTalk(const SimRequest& r, Effects* fx);
  // Ends a talk that has left the table: its connection closes, its senders end.
  void Finish(const std::shared_ptr<Talk>& t);
  // A talk connection: reads its opening (unless the shared data port read
  // it already), then talks.
  void ServeConnection(Socket socket, std::optional<SIM_DATA_OPENING> read = std::nullopt);
  // Reads the client's talk frames until the connection closes or the talk ends.
  void ReceiveFrames(const std::shared_ptr<Talk>& t, int fd);
  // Sends the voice on the talk connection (fd) or as RTP packets (udp).
  void SendVoice(const std::shared_ptr<Talk>& t, int fd, const Socket* udp);
  void Changed() { cv_.notify_all(); }

  DeviceModel& model_;
  LiveChannelFn liveChannel_;
  std::function<void(const std::string&)> log_;
  Listener listener_;
  uint32_t bindAddr_ = 0;
  uint16_t sharedPort_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  TalkOptions options_;
  std::shared_ptr<const std::vector<std::vector<uint8_t>>> voice_;
  std::map<int32_t, std::shared_ptr<Talk>> talks_;      // opened by the talk command, by id
  std::vector<std::shared_ptr<Talk>> history_;          // every talk, for inspection
  std::vector<int> connections_;                        // talk connections being served
  WorkerThreads workers_;  // last member: joined first, while the rest still exists
};

}  // namespace qel::sim
