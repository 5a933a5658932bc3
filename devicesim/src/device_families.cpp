// The device's answers to the log search, the disk query, PTZ presets and
// cruise paths and the slave-processor commands, from its profile and the
// state these commands keep.
#include <algorithm>
#include <cstring>

#include "commands.h"
#include "device_model.h"
#include "records.h"
#include "sim_records.h"

namespace qel::sim {

namespace {

// A start or end time of this value leaves that end of the search range open.
constexpr uint32_t kNoTime = 0xFFFFFFFF;
// Control targets 0xAA00 to 0xAA0F address channels: 0xAA03 is channel 4.
constexpr uint32_t kPtzTargetFirst = 0xAA00;    // PTZ of channel 1
constexpr uint32_t kPtzTargetChannels = 16;     // 0xAA00 .. 0xAA0F
// PtzChannel caps channels at this count, so every channel's cruise points have a slot in the
// table.
constexpr uint32_t kCruiseTableChannels = 16;
// Each stored cruise point is the first 8 bytes of its add request.
constexpr size_t kCruisePointBytes = 8;
// Preset command byte values; any other value leaves the preset set unchanged but still succeeds.
constexpr uint8_t kPresetSet = 1;
constexpr uint8_t kPresetDelete = 2;
constexpr size_t kSlaveStatesBytes = 512;  // the client hands out the first 344
constexpr size_t kSlaveStatusBytes = 36;

// Copies rather than casts, so an unaligned offset is fine; the value is in host byte order.
uint32_t ReadU32(const std::vector<uint8_t>& p, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, p.data() + at, sizeof v);
  return v;
}

bool Matches(const SimLogEntry& e, const proto::LOG_QUERY& q, const std::string& filter) {
  // A selector of 0 matches any kind or sub-kind.
  if (q.selector1 != 0 && q.selector1 != e.kind) return false;
  if (q.selector2 != 0 && q.selector2 != e.subKind) return false;
  if (q.startTime != kNoTime && e.time < q.startTime) return false;
  if (q.endTime != kNoTime && e.time > q.endTime) return false;
  // An empty filter matches every entry; otherwise the text must contain it as a substring.
  return filter.empty() || e.text.find(filter) != std::string::npos;
}

}  // namespace

bool DeviceModel::PtzChannel(uint32_t channel) const {
  // Reads profile_ without locking; callers run under the lock that Handle holds. An 8-channel
  // profile gives 1..8, and a 32-channel profile gives only 1..16.
  return channel >= 1 && channel <= std::min<uint32_t>(profile_.channels, kCruiseTableChannels);
}

std::vector<uint8_t> DeviceModel::PtzPresets(int channel) const {
  // Public, so it takes mu_ itself; a handler that called it would block. std::set gives ascending
  // order, and an unknown channel gives an empty list.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = presets_.find(static_cast<uint32_t>(channel));
  if (it == presets_.end()) return {};
  return std::vector<uint8_t>(it->second.begin(), it->second.end());
}

// ---- log search ----------------------------------------------------------------------

// One page of the entries that match the query: the number of matches, the
// number of pages, and the page's entries (none beyond the last page).
SimReply DeviceModel::FindLogs(SessionState*, const SimRequest& r, Effects* fx) {
  // A profile with no log entries gets a status reply instead of an empty page.
  if (profile_.log.empty()) return StatusReply(kStatusNoLog);
  proto::LOG_QUERY q;
  std::memcpy(&q, r.payload.data(), sizeof q);
  // The filter field need not end in NUL; without one, the whole field is the filter.
  const void* nul = std::memchr(q.filter, 0, sizeof q.filter);
  const std::string filter(q.filter, nul ? static_cast<const char*>(nul) - q.filter : sizeof q.filter);
  std::vector<const SimLogEntry*> found;
  for (const SimLogEntry& e : profile_.log) {
    if (Matches(e, q, filter)) found.push_back(&e);
  }
  proto::LOG_PAGE page{};
  page.total1 = static_cast<uint32_t>(found.size());
  // Pages are rounded up: 25 matches at 10 per page give 3 pages.
  page.total2 = static_cast<uint32_t>((found.size() + kSimLogEntriesPerPage - 1) / kSimLogEntriesPerPage);
  // Page 2 starts at match 20 and holds matches 20..24, so count is 5. A page past the end gets
  // count 0 but still carries both totals.
  const size_t first = size_t{q.page} * kSimLogEntriesPerPage;
  for (size_t i = first; i < found.size() && i < first + kSimLogEntriesPerPage; ++i) {
    uint8_t* out = page.entries + (i - first) * kSimLogEntryBytes;
    std::memcpy(out, &found[i]->time, 4);
    out[4] = found[i]->kind;
    out[5] = found[i]->subKind;
    // Each entry holds the time in bytes 0..3, kind and sub-kind in 4 and 5, zero in 6 and 7, and
    // text from 8. At most textBytes-1 bytes of text are copied, so the zeroed page leaves a NUL.
    const size_t textBytes = kSimLogEntryBytes - 8;
    std::memcpy(out + 8, found[i]->text.data(), std::min(found[i]->text.size(), textBytes - 1));
    ++page.count;
  }
  fx->note = "log page " + std::to_string(q.page) + ": " + std::to_string(page.count) + " of " +
             std::to_string(found.size()) + " entries";
  return SimReply{0, RecordBytes(page), false};
}

// ---- disks -----------------------------------------------------------------------------

SimReply DeviceModel::DiskInfo(SessionState*, const SimRequest&, Effects*) {
  std::vector<uint8_t> reply;
  // Always sends kDiskEntries records. Disks below maxDisks are present, and the start-disk flag
  // is set only on a present disk.
  for (uint32_t d = 0; d < proto::kDiskEntries; ++d) {
    proto::DISK_ENTRY e{};
    e.head.byIndex = static_cast<uint8_t>(d);
    e.head.byPresent = d < profile_.maxDisks ? 1 : 0;
    e.head.byStartDisk = e.head.byPresent && d == profile_.startDisk ? 1 : 0;
    std::vector<uint8_t> bytes = RecordBytes(e);
    reply.insert(reply.end(), bytes.begin(), bytes.end());
  }
  return SimReply{0, std::move(reply), false};
}

// ---- PTZ -------------------------------------------------------------------------------

SimReply DeviceModel::PtzControl(SessionState*, const SimRequest& r, Effects*) {
  // The target is read from bytes 0..3 of the payload.
  const uint32_t target = ReadU32(r.payload, 0);
  if (target >= kPtzTargetFirst && target < kPtzTargetFirst + kPtzTargetChannels &&
      !PtzChannel(target - kPtzTargetFirst + 1)) {
    return StatusReply(kStatusBadChannel);
  }
  return StatusReply(0);  // other targets: the device's own control codes, accepted
}

SimReply DeviceModel::PtzPreset(SessionState*, const SimRequest& r, Effects* fx) {
  const uint8_t channel = r.payload[0];
  const uint8_t command = r.payload[1];
  const uint8_t preset = r.payload[2];
  if (!PtzChannel(channel)) return StatusReply(kStatusBadChannel);
  // Setting a preset twice or deleting an absent one changes nothing and still succeeds.
  if (command == kPresetSet) presets_[channel].insert(preset);
  if (command == kPresetDelete) presets_[channel].erase(preset);
  fx->note = "preset " + std::to_string(preset) + " of channel " + std::to_string(channel) + ", command " +
             std::to_string(command);
  return StatusReply(0);
}

SimReply DeviceModel::AddCruisePoint(SessionState*, const SimRequest& r, Effects*) {
  const uint8_t channel = r.payload[0];
  if (!PtzChannel(channel)) return StatusReply(kStatusBadChannel);
  // operator[] creates an empty point map for a channel's first point.
  CruisePoints& points = cruiseEdit_[channel];
  const std::pair<uint8_t, uint8_t> key{r.payload[1], r.payload[2]};
  // Replacing an existing (path, point) key is allowed even when the channel is full; only a new
  // key is refused.
  if (points.count(key) == 0 && points.size() >= kSimCruisePointsPerChannel) {
    return StatusReply(kStatusBadParameter);  // the channel's part of the table is full
  }
  std::array<uint8_t, kCruisePointBytes> point{};
  std::copy_n(r.payload.begin(), kCruisePointBytes, point.begin());
  points[key] = point;
  return StatusReply(0);
}

SimReply DeviceModel::DelCruisePoint(SessionState*, const SimRequest& r, Effects*) {
  const uint8_t channel = r.payload[0];
  if (!PtzChannel(channel)) return StatusReply(kStatusBadChannel);
  // Deleting an absent point still succeeds, and it leaves an empty map for the channel.
  cruiseEdit_[channel].erase({r.payload[1], r.payload[2]});
  return StatusReply(0);
}

SimReply DeviceModel::ConfirmCruise(SessionState*, const SimRequest&, Effects* fx) {
  // Copies the whole edit map, so later edits do not show in the table until the next confirm.
  cruiseConfirmed_ = cruiseEdit_;
  fx->note = "cruise paths stored";
  return StatusReply(0);
}

// {channel, path or track command, 0, 0}: the channel must exist.
SimReply DeviceModel::PtzChannelCommand(SessionState*, const SimRequest& r, Effects* fx) {
  const uint8_t channel = r.payload[0];
  if (!PtzChannel(channel)) return StatusReply(kStatusBadChannel);
  // Cruise start and cruise stop both log as "cruise path".
  fx->note = (r.code == proto::CMD_PTZ_TRACK ? "track command " : "cruise path ") + std::to_string(r.payload[1]) +
             " of channel " + std::to_string(channel);
  return StatusReply(0);
}

SimReply DeviceModel::CruiseTable(SessionState*, const SimRequest&, Effects*) {
  // Zero-filled. Channel c's points start at (c-1) times channelBytes and are packed in (path,
  // point) order, so channel 2's first point sits at channelBytes and unused slots stay zero.
  std::vector<uint8_t> table(kSimCruiseTableBytes, 0);
  const size_t channelBytes = kSimCruisePointsPerChannel * kCruisePointBytes;
  for (const auto& [channel, points] : cruiseConfirmed_) {
    size_t at = (channel - 1) * channelBytes;
    for (const auto& [key, point] : points) {
      std::copy(point.begin(), point.end(), table.begin() + static_cast<std::ptrdiff_t>(at));
      at += kCruisePointBytes;
    }
  }
  return SimReply{0, std::move(table), false};
}

// ---- slave processors --------------------------------------------------------------------

// Processors are numbered from 0; the profile says how many there are. The
// state and status records carry the processor's number at byte 0 and 1 at
// byte 4 while it records.
SimReply DeviceModel::SlaveProcessor(SessionState*, const SimRequest& r, Effects* fx) {
  const uint32_t processor = ReadU32(r.payload, 0);
  // Checked before any command acts: with 2 processors, only 0 and 1 are accepted.
  if (processor >= profile_.slaveProcessors) return StatusReply(kStatusNoProcessor);
  switch (r.code) {
    case proto::CMD_SCPU_RECORD_START: recordingProcessors_.insert(processor); break;
    case proto::CMD_SCPU_RECORD_STOP: recordingProcessors_.erase(processor); break;
    case proto::CMD_SCPU_REBOOT:
      // A reboot also ends recording on that processor.
      recordingProcessors_.erase(processor);
      fx->note = "slave processor " + std::to_string(processor) + " rebooted";
      break;
    default: {
      // Reached for the state and status queries, which are the other codes routed here; the
      // states query gets the longer record.
      std::vector<uint8_t> record(r.code == proto::CMD_SCPU_GET_STATES ? kSlaveStatesBytes : kSlaveStatusBytes, 0);
      std::memcpy(record.data(), &processor, sizeof processor);
      record[4] = recordingProcessors_.count(processor) ? 1 : 0;
      return SimReply{0, std::move(record), false};
    }
  }
  return StatusReply(0);
}

}  // namespace qel::sim
