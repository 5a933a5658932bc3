// The device's live streams: the stream commands (open, start, close, purge,
// list, parameters), the data port on which clients fetch streams over TCP,
// and the senders that push streams as RTP packets over UDP. Each stream that
// sends has a thread of its own, paced at the clip's frame rate unless the
// stream options say otherwise; scripted faults hit single records.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_model.h"
#include "media.h"
#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "recent_log.h"
#include "sim_listener.h"
#include "sim_records.h"
#include "sim_workers.h"

namespace qel::sim {

// Where a command came from.
struct CommandContext {
  uint32_t connection = 0;
  int32_t sessionId = 0;
  uint32_t peerAddr = 0;   // network order
  uint32_t localAddr = 0;  // network order
};

class StreamServer {
 public:
  StreamServer(DeviceModel& model, std::function<void(const std::string&)> log);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // The data port shared with playback and talk, as on a device: a
  // connection whose first 4 bytes are the id of a waiting playback goes to
  // playback; an opening that no live stream waits for goes to talk when talk
  // takes it. Each returns true when it took the socket and served it.
  struct SharedDataPort {
    std::function<bool(Socket* socket, uint32_t firstWord)> playback;
    std::function<bool(Socket* socket, const SIM_DATA_OPENING& opening)> talk;
  };
  // Set before Start; empty members share nothing.
  void ShareDataPort(SharedDataPort sharing) { sharing_ = std::move(sharing); }

  bool Start(uint32_t bindAddr, uint16_t dataPort);
  // Takes no more data connections (the first step of stopping the device).
  void StopAccepting() { listener_.Stop(); }
  // Closes the data port and every stream, and waits for every sender.
  void Stop();
  uint16_t DataPort() const { return listener_.Port(); }

  // Whether code is a stream command answered here.
  static bool Handles(uint32_t code);
  // Answers one stream command of a logged-in session (length already checked).
  SimReply Handle(const CommandContext& ctx, const SimRequest& request, Effects* effects);
  // The session ended: its streams close.
  void EndSession(int32_t sessionId);
  // The voice of a channel went off: the streams that the older firmware's
  // talk opened on it for this session close. Returns their ids.
  std::vector<int32_t> EndTalkStreams(int32_t sessionId, int32_t channel);

  bool LoadMedia(const MediaFiles& files, std::string* error);
  bool HasMedia() const;
  void SetOptions(const StreamOptions& options);
  StreamOptions Options() const;
  void Script(const StreamFault& fault);
  void Resume();
  // Wakes the senders after a channel gained or lost its video.
  void ChannelVideoChanged();

  std::vector<SimStream> Streams() const;
  bool WaitForStreams(const std::function<bool(const std::vector<SimStream>&)>& pred,
                      uint32_t timeoutMs) const;
  std::vector<SimDataOpening> DataOpenings() const;
  size_t DataOpeningCount() const;
  void SetLogWindow(size_t entries);

 private:
  struct Stream;
  class Sink;
  class TcpSink;
  class RtpSink;

  SimReply Open(const CommandContext& ctx, const SimRequest& r, Effects* fx);
  SimReply StartStream(const SimRequest& r, Effects* fx);
  SimReply Close(const SimRequest& r, Effects* fx);
  SimReply Purge(const SimRequest& r, Effects* fx);
  SimReply List();
  SimReply GetPara(const SimRequest& r);
  SimReply SetPara(const SimRequest& r, Effects* fx);

  // Stops a stream that has been taken out of the table and waits for its sender.
  void Finish(const std::shared_ptr<Stream>& s);
  // A data connection: reads and checks its opening, then sends the stream on it.
  void ServeData(Socket socket);
  void RunSender(const std::shared_ptr<Stream>& s, Sink& sink);
  // Waits until due (paced streams), while the channel has no video and through
  // silences, moving the stream's schedule by the time spent held. False when the stream stops.
  bool WaitUntil(const std::shared_ptr<Stream>& s, std::chrono::steady_clock::time_point due);
  bool HoldWhileNoVideo(const std::shared_ptr<Stream>& s,
                        std::chrono::steady_clock::time_point* base);
  bool Silence(const std::shared_ptr<Stream>& s, const StreamFault& fault,
               std::chrono::steady_clock::time_point* base);
  std::vector<StreamFault> TakeFaults(int32_t streamId, uint64_t record);
  void Changed();
  SimStream Snapshot(const Stream& s) const;
  std::vector<SimStream> SnapshotsLocked() const;
  std::shared_ptr<Stream> Find(int32_t id) const;

  // Whether a fetched stream of this session with this id waits for its data connection.
  bool AwaitsConnection(const SIM_DATA_OPENING& o) const;

  DeviceModel& model_;
  std::function<void(const std::string&)> log_;
  SharedDataPort sharing_;
  Listener listener_;
  uint32_t bindAddr_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // stream changes, stops, resumes, video changes
  bool stopping_ = false;
  std::shared_ptr<const Media> media_;
  StreamOptions options_;
  std::map<int32_t, std::shared_ptr<Stream>> streams_;
  std::deque<StreamFault> faults_;
  uint64_t resumes_ = 0;
  RecentLog<SimDataOpening> openings_{kSimDefaultLogWindow};
  // Data connections reading their opening, or served by playback or talk.
  std::vector<int> pendingData_;
  WorkerThreads workers_;  // last member: joined first, while the rest still exists
};

}  // namespace qel::sim
