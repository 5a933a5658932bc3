/*
 * Answers each client request as the simulated device would. Handle first runs Admit's checks
 * without the lock, then takes mu_ and sends the request to the member function that builtins_
 * lists for its code, or else to RecordCommand. RecordCommand stores written configuration records
 * under their read code and key and hands them back on reads, falling back to DefaultRecord. The
 * private handlers run while Handle holds mu_, so they use the fields directly; the public
 * accessors take mu_ themselves. Login adds entries to sessions_, Logout and EndSession remove
 * them, and record writes raise the change counter that KeepAlive reports.
 */
#include "device_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "command_table.h"
#include "factory_records.h"
#include "commands.h"
#include "records.h"
#include "qel/text.h"
#include "sim_records.h"

namespace qel::sim {

namespace {

// Caps the user table: AllUsers lists at most this many, AddUser and the empty-slot fill in
// ModifyUser refuse beyond it, and ModifyUser treats every id below it as a slot.
constexpr size_t kMaxUsers = 10;
// LoginUsers stops after this many entries, even when more sessions exist.
constexpr size_t kMaxLoginUserEntries = 5;
// DefaultRecord fills at most this many channel entries: a 32-channel profile gets 16, a 4-channel
// profile gets 4.
constexpr size_t kChannelRecordSlots = 16;

// Text of a fixed-size field: up to the first NUL, or the whole field.
std::string FieldText(const uint8_t* field, size_t n) {
  const void* nul = std::memchr(field, 0, n);
  return std::string(reinterpret_cast<const char*>(field),
                     nul ? static_cast<const uint8_t*>(nul) - field : n);
}

// Zero-fills the field, then copies at most n-1 bytes, so the field always ends in NUL and longer
// text is cut; n must be at least 1.
void CopyText(char* dst, size_t n, const std::string& text) {
  std::memset(dst, 0, n);
  std::memcpy(dst, text.data(), std::min(text.size(), n - 1));
}

// Takes a 0-based index and gives a 1-based name: index 0 gives "Channel 1".
std::string ChannelName(size_t channel) { return "Channel " + std::to_string(channel + 1); }

constexpr size_t kMaxCoverAreas = 4;

// Copies a mask rectangle into its wire form; only right is explicitly narrowed to 16 bits.
SIM_VIDEO_AREA WireArea(const SimVideoArea& a) {
  SIM_VIDEO_AREA w{};
  w.left = a.left;
  w.top = a.top;
  w.bottom = a.bottom;
  w.right = static_cast<uint16_t>(a.right);
  return w;
}

// Title and masks of one entry of either channel-configuration form.
template <typename Entry>
void FillChannelEntry(Entry* e, size_t channel, const std::vector<SimChannel>& config) {
  // Every entry gets a title at 16,16, whether or not the profile configures the channel.
  e->titleX = 16;
  e->titleY = 16;
  // Channels past the end of the profile's channel list get the default name and no masks.
  const SimChannel* c = channel < config.size() ? &config[channel] : nullptr;
  if (c == nullptr || c->name.empty()) {
    CopyText(e->name, sizeof e->name, ChannelName(channel));
  } else {
    // The profile name goes out as GBK; when Utf8ToGbk gives no value, the default "Channel N"
    // name is used instead.
    CopyFixedGbk(e->name, sizeof e->name, Utf8ToGbk(c->name).value_or(ChannelName(channel)));
  }
  // The cover mode is set only when there are masks to write, so an unmasked channel keeps the
  // zeroed mode.
  if (c == nullptr || c->masks.empty()) return;
  e->coverMode = kCoverModeMasked;
  constexpr size_t slots = sizeof e->coverArea / sizeof(SIM_VIDEO_AREA);
  // Copies the fewest of masks, 4 and the entry's slots: with 6 masks and 4 slots, 4 are written
  // and the rest dropped.
  for (size_t i = 0; i < std::min({c->masks.size(), kMaxCoverAreas, slots}); ++i) {
    SIM_VIDEO_AREA area = WireArea(c->masks[i]);
    // Written byte by byte at offset i times the area size.
    std::memcpy(reinterpret_cast<uint8_t*>(e->coverArea) + i * sizeof area, &area, sizeof area);
  }
}

}  // namespace

// startTime_ is set here once and RunInfo measures running time from it.
DeviceModel::DeviceModel(DeviceProfile profile)
    : profile_(std::move(profile)), startTime_(static_cast<int64_t>(std::time(nullptr))) {
  using namespace proto;
  // Codes missing from this table go to RecordCommand. Several codes share one handler, which then
  // tells them apart by r.code.
  builtins_ = {
      {CMD_LOGIN, &DeviceModel::Login},
      {CMD_LOGOUT, &DeviceModel::Logout},
      {CMD_KEEPALIVE, &DeviceModel::KeepAlive},
      {CMD_GET_DEVICE_INFO, &DeviceModel::DeviceInfo},
      {CMD_GET_RUN_INFO, &DeviceModel::RunInfo},
      {CMD_GET_ACTUAL_CHANS, &DeviceModel::ActualChans},
      {CMD_REBOOT, &DeviceModel::Reboot},
      {CMD_GET_ALL_USERS, &DeviceModel::AllUsers},
      {CMD_GET_LOGIN_USERS, &DeviceModel::LoginUsers},
      {CMD_ADD_USER, &DeviceModel::AddUser},
      {CMD_MODIFY_USER, &DeviceModel::ModifyUser},
      {CMD_DELETE_USER, &DeviceModel::DeleteUser},
      {CMD_KICK_USER, &DeviceModel::KickUser},
      {CMD_FIND_LOGS, &DeviceModel::FindLogs},
      {CMD_GET_DISK_INFO, &DeviceModel::DiskInfo},
      {CMD_PTZ_CONTROL, &DeviceModel::PtzControl},
      {CMD_PTZ_PRESET, &DeviceModel::PtzPreset},
      {CMD_PTZ_ADD_CRUISE_POS, &DeviceModel::AddCruisePoint},
      {CMD_PTZ_DEL_CRUISE_POS, &DeviceModel::DelCruisePoint},
      {CMD_PTZ_CONFIRM_CRUISE_PATH, &DeviceModel::ConfirmCruise},
      {CMD_PTZ_GET_ALL_CRUISE_PATH, &DeviceModel::CruiseTable},
      {CMD_PTZ_CRUISE_START, &DeviceModel::PtzChannelCommand},
      {CMD_PTZ_CRUISE_STOP, &DeviceModel::PtzChannelCommand},
      {CMD_PTZ_TRACK, &DeviceModel::PtzChannelCommand},
      {CMD_SCPU_RECORD_START, &DeviceModel::SlaveProcessor},
      {CMD_SCPU_RECORD_STOP, &DeviceModel::SlaveProcessor},
      {CMD_SCPU_GET_STATES, &DeviceModel::SlaveProcessor},
      {CMD_SCPU_GET_STATUS, &DeviceModel::SlaveProcessor},
      {CMD_SCPU_REBOOT, &DeviceModel::SlaveProcessor},
  };
}

// Returns a copy under the lock; it reflects user-table changes made by AddUser, ModifyUser and
// DeleteUser, since those edit profile_.users.
DeviceProfile DeviceModel::Profile() const {
  std::lock_guard<std::mutex> lock(mu_);
  return profile_;
}

// Replaces the whole profile, user table included; sessions, stored records, PTZ state and the
// change counter stay as they are.
void DeviceModel::SetProfile(const DeviceProfile& profile) {
  std::lock_guard<std::mutex> lock(mu_);
  profile_ = profile;
}

// Runs before Handle takes mu_ and reads only the session and the static command tables. The
// checks go in a fixed order: a code and a bad length are reported before a missing session, so a
// login with a wrong length gets the length status.
bool DeviceModel::Admit(const SessionState& session, const SimRequest& request, SimReply* refusal,
                        Effects* effects) const {
  const proto::CommandInfo* info = proto::FindCommand(request.code);
  if (info == nullptr) {
    *refusal = StatusReply(kStatusUnknownCommand);
    return false;
  }
  if (!AcceptsRequestLength(*info, static_cast<uint32_t>(request.payload.size()))) {
    effects->note = "payload of " + std::to_string(request.payload.size()) + " bytes refused";
    *refusal = StatusReply(kStatusBadLength);
    return false;
  }
  // A session id of 0 means the connection never logged in or has logged out, since Logout resets
  // the state to its defaults.
  if (request.code != proto::CMD_LOGIN && session.sessionId == 0) {
    *refusal = StatusReply(kStatusNotLoggedIn);
    return false;
  }
  return true;
}

// Handlers run with mu_ held for their whole call. std::mutex is not recursive, so a handler must
// not call the public members that lock it, such as ChangeCounter or PtzPresets.
SimReply DeviceModel::Handle(SessionState* session, const SimRequest& request, Effects* effects) {
  SimReply refusal;
  if (!Admit(*session, request, &refusal, effects)) return refusal;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = builtins_.find(request.code);
  // Calls the member function that the table names, on this model.
  if (it != builtins_.end()) return (this->*(it->second))(session, request, effects);
  return RecordCommand(request, effects);
}

// Removes only the model's entry; the connection's own SessionState belongs to the caller.
void DeviceModel::EndSession(int32_t sessionId) {
  std::lock_guard<std::mutex> lock(mu_);
  sessions_.erase(sessionId);
}

std::vector<int32_t> DeviceModel::Sessions() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int32_t> ids;
  // std::map keeps the ids in ascending order.
  for (const auto& [id, state] : sessions_) ids.push_back(id);
  return ids;
}

uint32_t DeviceModel::ChangeCounter() const {
  std::lock_guard<std::mutex> lock(mu_);
  return changeCounter_;
}

void DeviceModel::SetChangeCounter(uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  changeCounter_ = value;
}

void DeviceModel::BumpChangeCounter() {
  std::lock_guard<std::mutex> lock(mu_);
  ++changeCounter_;
}

// Channels outside 1..32 are ignored. A set bit marks no video: turning off channel 3 sets 0x4,
// and turning it back on clears it.
void DeviceModel::SetChannelVideo(int channel, bool hasVideo) {
  if (channel < 1 || channel > 32) return;
  std::lock_guard<std::mutex> lock(mu_);
  const uint32_t bit = 1u << (channel - 1);
  noVideoMask_ = hasVideo ? noVideoMask_ & ~bit : noVideoMask_ | bit;
}

bool DeviceModel::ChannelHasVideo(int channel) const {
  // Channel 0 or below reads as channel 1, and above 32 always reports video, so the shift stays
  // within 0..31.
  const int c = channel < 1 ? 1 : channel;
  if (c > 32) return true;
  std::lock_guard<std::mutex> lock(mu_);
  return (noVideoMask_ & (1u << (c - 1))) == 0;
}

void DeviceModel::SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key) {
  std::lock_guard<std::mutex> lock(mu_);
  // RecordCode maps a set code to its get code, so a record placed here lands in the same slot as
  // RecordCommand's writes, which store under the pair's get code.
  records_[{RecordCode(code), key}] = std::move(record);
}

std::optional<std::vector<uint8_t>> DeviceModel::Record(uint32_t code, uint64_t key) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Looks up under the same normalized code, so either code of a pair finds the record.
  auto it = records_.find({RecordCode(code), key});
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

// ---- session ---------------------------------------------------------------------

SimReply DeviceModel::Login(SessionState* s, const SimRequest& r, Effects* fx) {
  // The payload is copied into the fixed login structure; Admit has already checked that the code
  // takes this length.
  proto::LOGIN_REQUEST login;
  std::memcpy(&login, r.payload.data(), sizeof login);
  std::string name = FieldText(reinterpret_cast<const uint8_t*>(login.userName), sizeof login.userName);
  std::string password =
      FieldText(reinterpret_cast<const uint8_t*>(login.password), sizeof login.password);
  // Name and password must both match one profile user exactly.
  auto user = std::find_if(profile_.users.begin(), profile_.users.end(), [&](const SimUser& u) {
    return u.name == name && u.password == password;
  });
  if (user == profile_.users.end()) {
    fx->note = "login of user '" + name + "' refused";
    return StatusReply(kStatusLoginRefused);
  }
  // A second login on the same connection drops the old session entry before a new id is issued.
  if (s->sessionId != 0) sessions_.erase(s->sessionId);
  // Ids start at 1 and only grow, so an id is never reused within one model.
  s->sessionId = nextSessionId_++;
  s->userId = user->id;
  s->level = user->level;
  // sessions_ keeps a copy, so later changes to *s do not reach it.
  sessions_[s->sessionId] = *s;
  fx->note = "user '" + name + "' logged in, session " + std::to_string(s->sessionId);
  proto::LOGIN_REPLY reply{};
  reply.sessionId = s->sessionId;
  return SimReply{0, RecordBytes(reply), false};
}

SimReply DeviceModel::Logout(SessionState* s, const SimRequest&, Effects* fx) {
  fx->note = "session " + std::to_string(s->sessionId) + " logged out";
  sessions_.erase(s->sessionId);
  *s = SessionState{};
  return StatusReply(0);
}

SimReply DeviceModel::KeepAlive(SessionState*, const SimRequest&, Effects*) {
  // The reply carries the change counter, so a client can see that configuration has been written
  // since its last poll.
  proto::KEEPALIVE_REPLY reply{changeCounter_};
  return SimReply{0, RecordBytes(reply), false};
}

SimReply DeviceModel::Reboot(SessionState*, const SimRequest&, Effects* fx) {
  fx->note = "reboot asked for (no reply is sent)";
  // The only handler here that sets the reply's last field to true, and its reply payload is
  // empty.
  return SimReply{0, {}, true};
}

// ---- device information ------------------------------------------------------------

SimReply DeviceModel::DeviceInfo(SessionState*, const SimRequest&, Effects*) {
  proto::DEVICE_INFO_REPLY info{};
  info.readVersion = profile_.readVersion;
  info.writeVersion = profile_.writeVersion;
  info.deviceType = profile_.deviceType;
  info.deviceSubType = profile_.deviceSubType;
  info.recorderState = profile_.recorderState;
  info.slaveProcessors = profile_.slaveProcessors;
  info.channels = profile_.channels;
  info.videoInputs = profile_.videoInputs;
  info.maxDisks = profile_.maxDisks;
  info.networkCards = profile_.networkCards;
  info.serialPorts = profile_.serialPorts;
  // The firmware text is cut to the field's size, leaving room for a NUL.
  CopyText(info.firmwareVersion, sizeof info.firmwareVersion, profile_.firmwareVersion);
  info.softwareVersion = profile_.softwareVersion;
  info.multiPicture = profile_.multiPicture;
  info.hardwareVersion = profile_.hardwareVersion;
  return SimReply{0, RecordBytes(info), false};
}

SimReply DeviceModel::RunInfo(SessionState*, const SimRequest&, Effects*) {
  DVR_RUN_INFO run{};
  run.dwSerialNumber = 0x51E10001u;
  CopyText(run.szVersion, sizeof run.szVersion, profile_.firmwareVersion);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Device time comes from the host clock. Running time is seconds since the model was built: 90
  // seconds after construction, 90.
  run.dwDeviceTime = static_cast<DWORD>(now);
  run.dwRunningTime = static_cast<DWORD>(now - startTime_);
  run.byCpuLoad = 10;
  run.byChannels = profile_.channels;
  run.byDisks = profile_.maxDisks;
  // At most 8 disk entries are filled, even when the profile has more disks.
  for (size_t d = 0; d < std::min<size_t>(profile_.maxDisks, 8); ++d) {
    run.struDisk[d].dwState = 1;
    run.struDisk[d].dwCapacityMB = 1000000;
    run.struDisk[d].dwFreeMB = 500000;
  }
  std::vector<uint8_t> bytes = RecordBytes(run);
  if (profile_.deviceType == proto::kDeviceType6003) {
    // The shorter record of these devices: the same head, 4 channels, 4 disks.
    proto::RUN_INFO_6003 shortRun{};
    // Copies the common head up to the channel array, then only as many channel and disk entries
    // as the shorter record holds.
    std::memcpy(&shortRun, &run, offsetof(DVR_RUN_INFO, struChannel));
    std::memcpy(shortRun.channel, run.struChannel, sizeof shortRun.channel);
    std::memcpy(shortRun.disk, run.struDisk, sizeof shortRun.disk);
    bytes = RecordBytes(shortRun);
  }
  return SimReply{0, std::move(bytes), false};
}

SimReply DeviceModel::ActualChans(SessionState*, const SimRequest&, Effects*) {
  proto::ACTUAL_CHANS_REPLY reply{};
  // With 4 channels the mask is 0xF. At 32 or more, all bits are set directly, since 1u shifted by
  // 32 is undefined.
  reply.channelMask = profile_.channels >= 32 ? 0xFFFFFFFFu : (1u << profile_.channels) - 1;
  // Channels without video drop out: with channel 2 off, 0xF becomes 0xD.
  reply.channelMask &= ~noVideoMask_;
  return SimReply{0, RecordBytes(reply), false};
}

// ---- users -------------------------------------------------------------------------

SimReply DeviceModel::AllUsers(SessionState*, const SimRequest&, Effects*) {
  std::vector<uint8_t> list;
  // Lists the first kMaxUsers users in profile order, one record after another, passwords included
  // as stored.
  for (size_t i = 0; i < std::min(profile_.users.size(), kMaxUsers); ++i) {
    const SimUser& u = profile_.users[i];
    DVR_USER_INFO info{};
    CopyText(info.szUserName, sizeof info.szUserName, u.name);
    CopyText(info.szPassword, sizeof info.szPassword, u.password);
    info.byUserID = u.id;
    info.byLevel = u.level;
    std::vector<uint8_t> entry = RecordBytes(info);
    list.insert(list.end(), entry.begin(), entry.end());
  }
  return SimReply{0, std::move(list), false};
}

SimReply DeviceModel::LoginUsers(SessionState*, const SimRequest&, Effects*) {
  std::vector<uint8_t> list;
  // Sessions go out in ascending id order, and the size check ends the list at
  // kMaxLoginUserEntries records.
  for (const auto& [id, state] : sessions_) {
    if (list.size() >= kMaxLoginUserEntries * sizeof(DVR_LOGIN_USER)) break;
    DVR_LOGIN_USER entry{};
    entry.byUserID = state.userId;
    entry.byLevel = state.level;
    entry.lSessionID = id;
    std::vector<uint8_t> bytes = RecordBytes(entry);
    list.insert(list.end(), bytes.begin(), bytes.end());
  }
  return SimReply{0, std::move(list), false};
}

SimReply DeviceModel::AddUser(SessionState*, const SimRequest& r, Effects* fx) {
  DVR_USER_INFO info;
  std::memcpy(&info, r.payload.data(), sizeof info);
  SimUser user{FieldText(reinterpret_cast<const uint8_t*>(info.szUserName), sizeof info.szUserName),
               FieldText(reinterpret_cast<const uint8_t*>(info.szPassword), sizeof info.szPassword),
               info.byUserID, info.byLevel};
  // A duplicate id or name is reported before the full check, so a duplicate on a full table gets
  // the exists status.
  for (const SimUser& u : profile_.users) {
    if (u.id == user.id || u.name == user.name) return StatusReply(kStatusUserExists);
  }
  if (profile_.users.size() >= kMaxUsers) return StatusReply(kStatusUsersFull);
  fx->note = "user '" + user.name + "' added";
  profile_.users.push_back(std::move(user));
  return StatusReply(0);
}

SimReply DeviceModel::ModifyUser(SessionState*, const SimRequest& r, Effects* fx) {
  DVR_USER_INFO info;
  std::memcpy(&info, r.payload.data(), sizeof info);
  // Finds the user by id and replaces name, password and level.
  for (SimUser& u : profile_.users) {
    if (u.id != info.byUserID) continue;
    u.name = FieldText(reinterpret_cast<const uint8_t*>(info.szUserName), sizeof info.szUserName);
    u.password = FieldText(reinterpret_cast<const uint8_t*>(info.szPassword), sizeof info.szPassword);
    u.level = info.byLevel;
    fx->note = "user " + std::to_string(info.byUserID) + " changed";
    return StatusReply(0);
  }
  // The device's table has a slot for every id below kMaxUsers: changing an
  // empty slot fills it.
  if (info.byUserID >= kMaxUsers || profile_.users.size() >= kMaxUsers) return StatusReply(kStatusNoSuchUser);
  profile_.users.push_back({FieldText(reinterpret_cast<const uint8_t*>(info.szUserName), sizeof info.szUserName),
                            FieldText(reinterpret_cast<const uint8_t*>(info.szPassword), sizeof info.szPassword),
                            info.byUserID, info.byLevel});
  fx->note = "user " + std::to_string(info.byUserID) + " filled";
  return StatusReply(0);
}

SimReply DeviceModel::DeleteUser(SessionState*, const SimRequest& r, Effects* fx) {
  // The user id is byte 0 of the payload; only the first user with that id is removed.
  uint8_t id = r.payload[0];
  auto it = std::find_if(profile_.users.begin(), profile_.users.end(),
                         [&](const SimUser& u) { return u.id == id; });
  if (it == profile_.users.end()) return StatusReply(kStatusNoSuchUser);
  // Sessions of the deleted user stay in sessions_.
  profile_.users.erase(it);
  fx->note = "user " + std::to_string(id) + " deleted";
  return StatusReply(0);
}

SimReply DeviceModel::KickUser(SessionState*, const SimRequest& r, Effects* fx) {
  int32_t id;
  std::memcpy(&id, r.payload.data(), sizeof id);
  // Only sessions in sessions_ can be kicked. The model only names the session in the effects; the
  // entry stays until EndSession.
  if (sessions_.count(id) == 0) return StatusReply(kStatusBadLogout);
  fx->kickSession = id;
  fx->note = "session " + std::to_string(id) + " kicked";
  return StatusReply(0);
}

// ---- configuration records and everything else ------------------------------------------

SimReply DeviceModel::RecordCommand(const SimRequest& r, Effects* fx) {
  const uint32_t length = static_cast<uint32_t>(r.payload.size());
  // A write is tried first: the code must be a pair's set code, and the length must match when the
  // pair gives one. The record is stored under the pair's get code, so the matching read finds it.
  if (const RecordPair* write = FindWritePair(r.code, length)) {
    uint64_t key = RequestKey(write->setKey, r.payload, write->fixedKey);
    // A later write with the same key replaces the earlier record.
    records_[{write->get, key}] = r.payload;
    ++changeCounter_;  // a configuration change, which the keep-alive reports
    fx->note = "record written, change counter " + std::to_string(changeCounter_);
    return StatusReply(0);
  }
  if (const RecordPair* read = FindReadPair(r.code)) {
    // The key comes from the read request; 0 is passed as the fixed key for reads.
    uint64_t key = RequestKey(read->getKey, r.payload, 0);
    auto it = records_.find({read->get, key});
    if (it != records_.end()) return SimReply{0, it->second, false};
  }
  // Reached for unpaired codes and for reads of keys nobody has written.
  return SimReply{0, DefaultRecord(r.code, r), false};
}

std::vector<uint8_t> DeviceModel::DefaultRecord(uint32_t code, const SimRequest& read) const {
  const size_t channels = std::min<size_t>(profile_.channels, kChannelRecordSlots);
  // Checks go in order: the two channel-configuration forms built from the profile, then
  // FactoryRecord, then a zero-filled record of DefaultReplySize.
  if (code == proto::CMD_GET_CHANNEL_CONFIG) {
    SIM_CHANNEL_CONFIG config{};
    for (size_t c = 0; c < channels; ++c) {
      FillChannelEntry(&config.channel[c], c, profile_.channelConfig);
      // Only the plain form marks each title as shown; the extended form leaves that field zero.
      config.channel[c].titleShown = 1;
    }
    return RecordBytes(config);
  }
  if (code == proto::CMD_GET_CHANNEL_CONFIG_EX) {
    SIM_CHANNEL_CONFIG_EX config{};
    for (size_t c = 0; c < channels; ++c) {
      FillChannelEntry(&config.channel[c], c, profile_.channelConfig);
    }
    return RecordBytes(config);
  }
  if (std::optional<std::vector<uint8_t>> factory = FactoryRecord(code, profile_, read.payload)) return *factory;
  // Non-null here, since this runs only for requests that Admit accepted.
  const proto::CommandInfo* info = proto::FindCommand(code);
  const RecordPair* pair = FindReadPair(code);
  uint32_t size = DefaultReplySize(*info, static_cast<uint32_t>(read.payload.size()));
  std::vector<uint8_t> record(size, 0);
  // The record names the channel that was asked for: a read for channel 3 gives a record starting
  // with 3.
  if (pair && pair->getKey == KeyFrom::FirstByte && !record.empty() && !read.payload.empty()) {
    record[0] = read.payload[0];  // the channel asked for
  }
  if (pair && pair->getKey == KeyFrom::StreamPara) {
    // Echo of the stream id and parameter code, then the value (0).
    std::memcpy(record.data(), read.payload.data(), std::min(record.size(), read.payload.size()));
  }
  return record;
}

}  // namespace qel::sim
