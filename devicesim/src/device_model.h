// The simulated device itself: its profile, user table, sessions, change
// counter and record store, and the built-in answer to every command code.
// Knows nothing of sockets or faults.
#pragma once
#include <cstdint>
#include <functional>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel/devicesim/devicesim.h"

namespace qel::sim {

// What a command does beyond its reply, for the connection layer to carry out.
struct Effects {
  std::optional<int32_t> kickSession;  // close the connection of this session
  std::string note;                     // what to log about the request (no secrets)
};

inline SimReply StatusReply(uint16_t status) { return SimReply{status, {}, false}; }

// A connection's place in the device: its session once logged in.
struct SessionState {
  int32_t sessionId = 0;
  uint8_t userId = 0;
  uint8_t level = 0;
};

class DeviceModel {
 public:
  explicit DeviceModel(DeviceProfile profile);

  DeviceProfile Profile() const;
  void SetProfile(const DeviceProfile& profile);

  // The built-in answer to one request on a connection in state *session.
  SimReply Handle(SessionState* session, const SimRequest& request, Effects* effects);
  // The checks every request passes before its command acts: a known code, a
  // payload length the code takes, a session (except for login). False with
  // the refusal in *refusal.
  bool Admit(const SessionState& session, const SimRequest& request, SimReply* refusal,
             Effects* effects) const;
  // The connection of this session closed.
  void EndSession(int32_t sessionId);
  std::vector<int32_t> Sessions() const;

  uint32_t ChangeCounter() const;
  void SetChangeCounter(uint32_t value);
  void BumpChangeCounter();

  // Channels (1-based) without video; channel 0 follows channel 1.
  void SetChannelVideo(int channel, bool hasVideo);
  bool ChannelHasVideo(int channel) const;

  void SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key);
  std::optional<std::vector<uint8_t>> Record(uint32_t code, uint64_t key) const;

  // Presets set on a PTZ channel (1-based), in ascending order.
  std::vector<uint8_t> PtzPresets(int channel) const;

 private:
  using Builtin = SimReply (DeviceModel::*)(SessionState*, const SimRequest&, Effects*);

  SimReply Login(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply Logout(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply KeepAlive(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply DeviceInfo(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply RunInfo(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply ActualChans(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply Reboot(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply AllUsers(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply LoginUsers(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply AddUser(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply ModifyUser(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply DeleteUser(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply KickUser(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply RecordCommand(const SimRequest& r, Effects* fx);
  // Log search, disks, PTZ and slave processors (device_families.cpp).
  SimReply FindLogs(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply DiskInfo(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply PtzControl(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply PtzPreset(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply AddCruisePoint(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply DelCruisePoint(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply ConfirmCruise(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply CruiseTable(SessionState* s, const SimRequest& r, Effects* fx);
  // Cruise start and stop, and the track commands: checked and noted.
  SimReply PtzChannelCommand(SessionState* s, const SimRequest& r, Effects* fx);
  SimReply SlaveProcessor(SessionState* s, const SimRequest& r, Effects* fx);
  // Whether a 1-based PTZ channel exists on the device (and fits the cruise table).
  bool PtzChannel(uint32_t channel) const;

  // Default contents of a record that nobody has written yet.
  std::vector<uint8_t> DefaultRecord(uint32_t code, const SimRequest& read) const;

  mutable std::mutex mu_;
  DeviceProfile profile_;
  std::map<int32_t, SessionState> sessions_;
  int32_t nextSessionId_ = 1;
  uint32_t changeCounter_ = 0;
  uint32_t noVideoMask_ = 0;  // bit c-1: channel c has no video
  std::map<std::pair<uint32_t, uint64_t>, std::vector<uint8_t>> records_;
  std::unordered_map<uint32_t, Builtin> builtins_;
  // PTZ: presets per channel; cruise points per channel keyed by (path, point),
  // as edited and as last confirmed (what the cruise table shows).
  using CruisePoints = std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, 8>>;
  std::map<uint32_t, std::set<uint8_t>> presets_;
  std::map<uint32_t, CruisePoints> cruiseEdit_;
  std::map<uint32_t, CruisePoints> cruiseConfirmed_;
  std::set<uint32_t> recordingProcessors_;  // slave processors told to record
  const int64_t startTime_;
};

}  // namespace qel::sim
