#include "factory_records.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "commands.h"

namespace qel::sim {

namespace {

using Record = std::vector<uint8_t>;

void Put16(Record& r, size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); }
void Put32(Record& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }
uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {  // network order, as the records hold it
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// The simulated devices are PAL devices (the system parameters' video
// standard is 0): 25 frames a second. Areas are kept in the 352 x 288
// reference picture; the factory areas lie in its upper 352 x 240, so that
// they stay inside the picture on NTSC devices too.
constexpr uint8_t kFrameRate = 25;
constexpr size_t kChannelSlots = 16;

// A rectangle of the reference picture.
struct Box {
  uint16_t left, top, right, bottom;
};
// The main detection area, in the middle of the picture, and the four areas
// of a set (one per quarter); a person-sized standard object.
constexpr Box kMainArea{88, 48, 264, 192};
constexpr Box kQuarterAreas[4] = {{24, 16, 152, 112}, {200, 16, 328, 112}, {24, 128, 152, 224}, {200, 128, 328, 224}};
constexpr Box kPerson{160, 96, 192, 192};
// The standard face: the square at the top of the standard object.
constexpr Box kFace{kPerson.left, kPerson.top, kPerson.right, kPerson.top + (kPerson.right - kPerson.left)};
constexpr uint16_t kPersonHeightCm = 170;

// A schedule of four segments a day that run forwards and cover the day:
// 00:00-06:00, 06:00-12:00, 12:00-18:00, 18:00-24:00 (the end of a day is
// hour 24, minute 0), each on.
constexpr uint8_t kSegmentStartHours[4] = {0, 6, 12, 18};
constexpr uint8_t kSegmentHours = 6;

// ---- the analysis records ---------------------------------------------------------------

constexpr size_t kChannelByte = 0, kScheduleAt = 12, kSegmentBytes = 8, kDays = 7, kSegments = 4;
constexpr size_t kPolygonBytes = 68, kRectSetBytes = 28;

// One 68-byte polygon: point count, switch, two kept bytes, 16 points.
void PutPolygon(Record& r, size_t at, const Box& b, uint8_t enable) {
  r[at] = 4;
  r[at + 1] = enable;
  const uint16_t points[4][2] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
  for (size_t p = 0; p < 4; ++p) {
    Put16(r, at + 4 + p * 4, points[p][0]);
    Put16(r, at + 6 + p * 4, points[p][1]);
  }
}

// Four polygons, one per quarter, the first switched on where the polygon
// holds its switch.
void PutPolygonSet(Record& r, size_t at, bool firstOn) {
  for (size_t i = 0; i < 4; ++i) PutPolygon(r, at + i * kPolygonBytes, kQuarterAreas[i], firstOn && i == 0 ? 1 : 0);
}

// A rectangle of 16-bit fields: left, top, right, bottom.
void PutRect(Record& r, size_t at, const Box& b) {
  Put16(r, at, b.left);
  Put16(r, at + 2, b.top);
  Put16(r, at + 4, b.right);
  Put16(r, at + 6, b.bottom);
}

// A line of 16-bit ends x1, y1, x2, y2 across the middle of a box, left to right.
void PutMiddleLine(Record& r, size_t at, const Box& b) {
  const uint16_t y = static_cast<uint16_t>((b.top + b.bottom) / 2);
  PutRect(r, at, Box{b.left, y, b.right, y});
}

// Standard objects: the target's height, a kept byte, the count, then the rectangles.
void PutObjects(Record& r, size_t at) {
  Put16(r, at, kPersonHeightCm);
  r[at + 3] = 1;
  PutRect(r, at + 4, kPerson);
}

// Segments of 8 bytes: start minute, end minute, start hour, end hour,
// sensitivity index, filter index, a kept byte, on.
void PutAnalysisSchedule(Record& r, uint8_t sensitivity) {
  for (size_t d = 0; d < kDays; ++d) {
    for (size_t s = 0; s < kSegments; ++s) {
      const size_t at = kScheduleAt + (d * kSegments + s) * kSegmentBytes;
      r[at + 2] = kSegmentStartHours[s];
      r[at + 3] = static_cast<uint8_t>(kSegmentStartHours[s] + kSegmentHours);
      r[at + 4] = sensitivity;
      r[at + 7] = 1;
    }
  }
}

// Rule kinds, as both records number them.
constexpr int kPeopleCount = 1, kLeftObject = 2, kTripLine = 3, kPerimeter = 4, kNonFace = 5, kLoss = 6,
              kSentry = 7, kFight = 8;
// The kind a factory record runs: perimeter protection, which every
// analysis firmware offers. Analysis itself is off.
constexpr int kFactoryKind = kPerimeter;

// The group of the left-object and loss rules in the 1516-byte record:
// detection time and alarm reset time (30 s each, of 10-600), the mask of
// the polygons in use (the first), two kept bytes, objects, areas.
void PutTimedAreas(Record& r, size_t at) {
  Put16(r, at, 30);
  Put16(r, at + 2, 30);
  Put16(r, at + 4, 1);
  PutObjects(r, at + 8);
  PutPolygonSet(r, at + 8 + kRectSetBytes, false);
}

// The guard-post and bank record (1516 bytes): every kind's numbers, masks,
// standard objects and regions side by side.
Record GuardPostAnalysis(uint8_t channel) {
  Record r(kAnalysisRecordSize, 0);
  r[kChannelByte] = channel;
  Put16(r, 10, kFactoryKind);
  PutAnalysisSchedule(r, 4);  // sensitivity "5" of "1".."9"
  // Perimeter: mask, objects, areas.
  Put16(r, 236, 1);
  PutObjects(r, 240);
  PutPolygonSet(r, 268, false);
  // Trip lines: objects, then four lines of 12 bytes (x1, y1, x2, y2, direction); the first crossed from one side.
  PutObjects(r, 540);
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = 568 + i * 12;
    PutMiddleLine(r, at, kQuarterAreas[i]);
    Put32(r, at + 8, i == 0 ? 1 : 0);
  }
  PutTimedAreas(r, 616);  // left objects
  // People count: at most 5 persons (1-99), alarm after 10 s (0-600), objects, counting area.
  Put16(r, 924, 5);
  Put16(r, 926, 10);
  PutObjects(r, 928);
  PutPolygon(r, 956, kMainArea, 0);
  // Non-face: alarm after 30 s (10-180), terminal 1, the standard face.
  Put16(r, 1024, 30);
  PutRect(r, 1028, kFace);
  PutTimedAreas(r, 1036);  // object loss
  // Sentry: terminal 1, shift every 60 s (30-300), objects, the two posts.
  Put16(r, 1346, 60);
  PutObjects(r, 1352);
  PutPolygon(r, 1380, kQuarterAreas[0], 0);
  PutPolygon(r, 1448, kQuarterAreas[1], 0);
  return r;
}

// The scene record (2924 bytes): the schedule, then one 336-byte block per
// kind 1 to 8: on-switch, numbers from byte 4, standard objects at 36 and
// four 68-byte region slots at 64.
constexpr size_t kBlocks = 236, kBlockBytes = 336, kBlockObjects = 36, kBlockAreas = 64;
constexpr size_t Block(int kind) { return kBlocks + kBlockBytes * static_cast<size_t>(kind - 1); }
static_assert(Block(9) == kAnalysisRecordExSize);

// The scene record's numbers: kind, offset in its block, value (the pages' range).
struct BlockNumber {
  int kind;
  size_t offset;
  uint16_t value;
};
constexpr BlockNumber kSceneNumbers[] = {
    {kPeopleCount, 4, 10},  // alarm delay, s (0-600)
    {kPeopleCount, 8, 1},   // fewest persons (1-10)
    {kPeopleCount, 10, 5},  // most persons (1-10)
    {kLeftObject, 4, 30},   // detection, s (20-600)
    {kLeftObject, 6, 30},   // alarm reset, s (10-600)
    {kLeftObject, 18, 1},   // the first scene
    {kPerimeter, 4, 10},    // linger, s (1-60)
    {kNonFace, 4, 30},      // alarm after, s (10-180); terminal 1
    {kLoss, 4, 30},         // detection, s (10-600)
    {kLoss, 6, 30},         // alarm reset, s (10-600)
    {kSentry, 6, 60},       // shift, s (30-300); terminal 1
    {kSentry, 14, 1},       // the first post mode
    {kSentry, 16, 60},      // still for at most, s (0-900)
};

Record SceneAnalysis(uint8_t channel) {
  Record r(kAnalysisRecordExSize, 0);
  r[kChannelByte] = channel;
  PutAnalysisSchedule(r, 5);  // sensitivity "5" of "自动", "1".."9"
  for (int k = kPeopleCount; k <= kFight; ++k) {
    const size_t b = Block(k);
    r[b] = k == kFactoryKind ? 1 : 0;
    PutObjects(r, b + kBlockObjects);
    if (k == kSentry) {  // the two posts
      PutPolygon(r, b + kBlockAreas, kQuarterAreas[0], 0);
      PutPolygon(r, b + kBlockAreas + kPolygonBytes, kQuarterAreas[1], 0);
    } else if (k == kTripLine) {
      // Slot i: point count, on, a kept byte, the direction, the two ends.
      for (size_t i = 0; i < 4; ++i) {
        const size_t at = b + kBlockAreas + i * kPolygonBytes;
        r[at] = 4;
        r[at + 1] = i == 0 ? 1 : 0;
        r[at + 3] = 1;
        PutMiddleLine(r, at + 4, kQuarterAreas[i]);
      }
    } else if (k == kPeopleCount) {
      PutPolygon(r, b + kBlockAreas, kMainArea, 1);
      for (size_t i = 1; i < 4; ++i) PutPolygon(r, b + kBlockAreas + i * kPolygonBytes, kQuarterAreas[i], 0);
    } else {
      PutPolygonSet(r, b + kBlockAreas, true);  // perimeter behaviour (slot byte 3): 0, entering
    }
  }
  for (const BlockNumber& n : kSceneNumbers) Put16(r, Block(n.kind) + n.offset, n.value);
  return r;
}

// ---- the recorder records ----------------------------------------------------------------

// Seven 12-byte entries, the six recording qualities and the network
// transmission: resolution code, bit-rate type, frame rate, filter, I-frame
// interval (25-200), quantiser (2-31), audio bit rate, a kept byte, stream
// type, a kept byte, the bit rate in kbit/s (64-4096). Recording qualities
// are D1 from the best (quantiser 4, 2048 kbit/s) down; the transmission CIF.
Record RecordQuality() {
  Record r(84, 0);
  constexpr uint8_t kQuantisers[7] = {4, 6, 8, 10, 12, 14, 8};
  constexpr uint16_t kRates[7] = {2048, 1536, 1024, 768, 512, 384, 512};
  for (size_t e = 0; e < 7; ++e) {
    const size_t at = e * 12;
    r[at] = e < 6 ? 4 : 0;  // D1, CIF
    r[at + 2] = kFrameRate;
    r[at + 4] = 50;
    r[at + 5] = kQuantisers[e];
    Put16(r, at + 10, kRates[e]);
  }
  return r;
}

// 16 channel items of 224 bytes: four detection areas (20 bytes: left, top,
// bottom, the low half of right), four segments of 32-bit fields (start and
// end minute, start and end hour, sensitivity and quality index, on), kept
// bytes, the two flags a save sets, detection on, record type, a kept word
// and the post-recording time (10-3600 s). The first area covers the middle
// of the picture; detection itself is off.
Record MotionConfig() {
  Record r(3584, 0);
  for (size_t c = 0; c < kChannelSlots; ++c) {
    const size_t m = c * 224;
    Put32(r, m, kMainArea.left);
    Put32(r, m + 4, kMainArea.top);
    Put32(r, m + 8, kMainArea.bottom);
    Put32(r, m + 12, kMainArea.right);
    for (size_t s = 0; s < kSegments; ++s) {
      const size_t at = m + 80 + s * 32;
      Put32(r, at + 8, kSegmentStartHours[s]);
      Put32(r, at + 12, kSegmentStartHours[s] + kSegmentHours);
      Put32(r, at + 16, 4);  // sensitivity "5" of "1".."9"
      Put32(r, at + 20, 2);  // quality "3" of "1".."6"
      Put32(r, at + 24, 1);
    }
    r[m + 214] = 1;
    r[m + 215] = 1;
    Put16(r, m + 222, 30);
  }
  return r;
}

// Patrol off, 10 s a step (1-600), the device's channels in order.
Record PatrolConfig(const DeviceProfile& profile) {
  Record r(28, 0);
  Put16(r, 8, 10);
  for (size_t i = 0; i < std::min<size_t>(profile.channels, kChannelSlots); ++i) r[12 + i] = static_cast<uint8_t>(i);
  return r;
}

// Recorder address 1, then 17 entries of 8 bytes (the controlled entry and
// one per channel): PTZ address (the channel's number), a kept byte, the
// protocol (PELCO-D), data bits (8), stop bits (1), parity (none) and baud
// rate index (2, 9600).
Record PtzConfig() {
  Record r(140, 0);
  Put16(r, 2, 1);
  for (size_t e = 0; e <= kChannelSlots; ++e) {
    const size_t at = 4 + e * 8;
    r[at] = static_cast<uint8_t>(e);
    r[at + 7] = 2;
  }
  return r;
}

// Alarm records. Devices with analysis firmware (guard-post, bank, behaviour
// and scene: the V1.30, V3.10 and V3.20 families) keep the longer forms.
bool AnalysisFirmware(const DeviceProfile& profile) {
  const std::string& v = profile.firmwareVersion;
  return v.compare(0, 5, "V1.30") == 0 || v.compare(0, 5, "V3.10") == 0 || v.compare(0, 5, "V3.20") == 0;
}

// A 24-byte schedule segment of 32-bit fields: start minute, end minute,
// start hour, end hour, on (the output windows: a bit per output), kept.
void PutScheduleSegment(Record& r, size_t at, uint32_t startHour, uint32_t endHour, uint32_t on) {
  Put32(r, at + 8, startHour);
  Put32(r, at + 12, endHour);
  Put32(r, at + 16, on);
}

// The inputs (1252 or 1348 bytes): every source's entry zero (open circuit,
// 24-hour zone, no delay), the arming schedule (the four segments above, 7
// days), arming off.
Record AlarmInputs(const DeviceProfile& profile) {
  const bool analysis = AnalysisFirmware(profile);
  Record r(analysis ? 1348 : 1252, 0);
  const size_t schedule = analysis ? 672 : 576;
  for (size_t d = 0; d < kDays; ++d) {
    for (size_t s = 0; s < kSegments; ++s) {
      PutScheduleSegment(r, schedule + (d * kSegments + s) * 24, kSegmentStartHours[s],
                         kSegmentStartHours[s] + kSegmentHours, 1);
    }
  }
  return r;
}

// The outputs (824 or 952 bytes): no linkage, no delays, and the two output
// windows the whole day (00:00-24:00), used by no output.
Record AlarmOutputs(const DeviceProfile& profile) {
  const bool analysis = AnalysisFirmware(profile);
  Record r(analysis ? 952 : 824, 0);
  const size_t windows = analysis ? 904 : 776;  // two segments one after the other
  for (size_t w = 0; w < 2; ++w) PutScheduleSegment(r, windows + w * 24, 0, 24, 0);
  return r;
}

}  // namespace

bool KeepsSceneAnalysis(const DeviceProfile& profile) {
  const std::string& v = profile.firmwareVersion;
  return v.compare(0, 5, "V3.10") == 0 && v.compare(0, 8, "V3.10B06") >= 0;
}

std::optional<std::vector<uint8_t>> FactoryRecord(uint32_t code, const DeviceProfile& profile,
                                                  const std::vector<uint8_t>& request) {
  const uint8_t channel = request.empty() ? 0 : request[0];
  switch (code) {
    case proto::CMD_GET_TIME: {
      // The device's clock runs on local time: the host's now.
      const std::time_t now = std::time(nullptr);
      std::tm t{};
      localtime_r(&now, &t);
      Record r(16, 0);
      const uint16_t fields[6] = {static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                                  static_cast<uint16_t>(t.tm_mday),        static_cast<uint16_t>(t.tm_hour),
                                  static_cast<uint16_t>(t.tm_min),         static_cast<uint16_t>(t.tm_sec)};
      for (size_t i = 0; i < 6; ++i) Put16(r, i * 2, fields[i]);
      return r;
    }
    case proto::CMD_GET_SYSTEM_PARAM: {
      // Chinese menus, PAL, VGA 800x600 at 60 Hz, menu transparency 128 (of
      // 20 to 255), both VGA fields.
      Record r(8, 0);
      r[5] = 128;
      return r;
    }
    case proto::CMD_GET_DEVICE_IDENT: {
      // Device number 1 (of 1 to 9999); name, address and remark empty.
      Record r(68, 0);
      Put32(r, 0, 1);
      return r;
    }
    case proto::CMD_GET_NET_CONFIG: {
      // A fixed address on a private network, multicast 239.1.1.1:5000 with
      // TTL 64, packets of 1024 bytes.
      Record r(368, 0);
      r[5] = 1;
      Put32(r, 8, Ipv4(239, 1, 1, 1));
      Put16(r, 12, 5000);
      r[14] = 64;
      Put32(r, 20, Ipv4(192, 168, 1, 100));
      Put32(r, 24, Ipv4(255, 255, 255, 0));
      Put32(r, 28, Ipv4(192, 168, 1, 1));
      Put32(r, 104, Ipv4(192, 168, 1, 1));
      return r;
    }
    case proto::CMD_GET_SUB_STREAM_CONFIG: {
      // 12-byte entries, the composite picture's (0) and one per channel:
      // CIF, variable rate, 25 frames a second, an I-frame every 50,
      // quantiser 8, 256 kbit/s; the mask of the entries in use at 204.
      Record r(208, 0);
      const size_t entries = std::min<size_t>(profile.channels, kChannelSlots);
      for (size_t e = 0; e <= entries; ++e) {
        const size_t at = e * 12;
        r[at + 2] = kFrameRate;
        r[at + 3] = 50;
        r[at + 7] = 8;
        Put16(r, at + 10, 256);
      }
      Put32(r, 204, static_cast<uint32_t>((2u << entries) - 1));
      return r;
    }
    case proto::CMD_GET_RECORD_QUALITY: return RecordQuality();
    case proto::CMD_GET_MOTION_CONFIG: return MotionConfig();
    case proto::CMD_GET_PATROL_CONFIG: return PatrolConfig(profile);
    case proto::CMD_GET_PTZ_CONFIG: return PtzConfig();
    case proto::CMD_GET_ALARM_IN_CONFIG: return AlarmInputs(profile);
    case proto::CMD_GET_ALARM_OUT_CONFIG: return AlarmOutputs(profile);
    case proto::CMD_GET_ANALYSIS_CONFIG:
      return KeepsSceneAnalysis(profile) ? SceneAnalysis(channel) : GuardPostAnalysis(channel);
    case proto::CMD_GET_ANALYSIS_EXTRA: {
      // The channel asked for, then the detected person's rectangle.
      Record r(12, 0);
      r[0] = channel;
      PutRect(r, 4, kPerson);
      return r;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace qel::sim
