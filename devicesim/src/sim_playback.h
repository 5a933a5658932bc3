// The device's remote playback and download: the open command (0x07000005)
// checks the range against the recording catalogue and hands out a playback
// id; on the playback data port a client sends that id and receives the bytes
// of the range, generated from the recording's key (FillPlaybackBytes). Each
// data connection has a thread of its own that blocks in send; scripted
// faults cut or stall single connections.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "sim_listener.h"
#include "sim_recordings.h"
#include "sim_workers.h"
#include "stream_server.h"

namespace qel::sim {

class PlaybackServer {
 public:
  PlaybackServer(const RecordingCatalogue& recordings, std::function<void(const std::string&)> log);
  ~PlaybackServer();
  PlaybackServer(const PlaybackServer&) = delete;
  PlaybackServer& operator=(const PlaybackServer&) = delete;

  // Listens on bindAddr at the port of the options.
  // Listens on the options' port; when that is sharedPort (the stream data
  // port, not 0) it does not listen: the data port hands it its connections
  // (ServeIfWaiting).
  bool Start(uint32_t bindAddr, uint16_t sharedPort = 0);
  // Closes the port and every data connection and waits for their threads.
  void Stop();
  uint16_t Port() const { return listener_.Running() ? listener_.Port() : sharedPort_; }
  // A connection of the shared data port whose first 4 bytes (already read)
  // are `id`: when a playback waits for that id, serves it to its end and
  // returns true; otherwise leaves the socket alone.
  bool ServeIfWaiting(Socket* socket, uint32_t id);

  static bool Handles(uint32_t code);
  // Answers the open command of a logged-in session (length already checked).
  SimReply Handle(const CommandContext& ctx, const SimRequest& request, Effects* effects);
  // The session ended: its playbacks that have no data connection yet are dropped.
  void EndSession(int32_t sessionId);

  void SetOptions(const PlaybackOptions& options);
  // Faults for the next data connection that sends, in the order of their byte counts.
  void Script(std::vector<PlaybackFault> faults);
  void Resume();
  std::vector<SimPlayback> Playbacks() const;
  bool WaitForPlaybacks(const std::function<bool(const std::vector<SimPlayback>&)>& pred,
                        uint32_t timeoutMs) const;

 private:
  // A data connection: reads the playback id (unless the shared data port
  // read it already) and sends the range.
  void Serve(Socket socket, std::optional<uint32_t> readId = std::nullopt);
  // A data connection being served, with the event that wakes its stall.
  struct Conn {
    int fd = -1;
    int wake = -1;
  };
  // Sends the range of playback `index`; false when the connection failed.
  bool SendRange(const Conn& conn, size_t index, const std::vector<PlaybackFault>& faults);
  // Holds a stalled connection until resumes_ exceeds `until` (true) or until
  // the client closes or the server stops (false).
  bool WaitResume(const Conn& conn, uint64_t until);
  void AddSent(size_t index, uint64_t n);

  const RecordingCatalogue& recordings_;
  std::function<void(const std::string&)> log_;
  Listener listener_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // playback changes
  bool stopping_ = false;
  PlaybackOptions options_;
  // Ids start above the opening kinds of the data port (2 and 3), so that a
  // shared data port tells a playback's id from a stream's opening.
  uint32_t nextId_ = 0x00010001;
  uint16_t sharedPort_ = 0;
  std::vector<SimPlayback> playbacks_;  // every playback opened, in order
  std::map<uint32_t, size_t> waiting_;  // id -> index of a playback without its data connection
  std::deque<std::vector<PlaybackFault>> faults_;
  std::vector<Conn> conns_;             // data connections being served
  uint64_t resumes_ = 0;
  std::vector<uint64_t> openedAt_;      // per playback: resumes_ when it was opened
  WorkerThreads workers_;
};

}  // namespace qel::sim
