// The device simulator: plays the device side of the command protocol on a
// loopback TCP port, so that the client library, its tests and the demo can
// log in to a "recorder" without owning one.
//
//   qel::sim::DeviceSim sim(profile);
//   sim.Start();                                   // 127.0.0.1, ephemeral port
//   QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", &info);
//   sim.Script(CMD_GET_DEVICE_STATUS, qel::sim::Fault::Status(95));
//   sim.WaitForRequests(3, 5000);
//   for (const qel::sim::SimRequest& r : sim.Requests()) { ... }
//
// It answers every command code of the command index: login against its own
// user table, device information from its profile, keep-alive with a change
// counter, logout, and for every other code a reply of the size the code
// takes. Configuration records live in a store: a write is read back by the
// matching read. Tests script replies and faults per command code (once or
// always) or for every request, and read back every request received.
//
// Live streams: the stream commands open, start, list and close streams of
// frame records made from sample media (MPEG-4 video, Layer II audio). A
// client fetches a stream over TCP from the data port (DataPort()), or the
// device pushes it as RTP packets over UDP to the client's address and port.
//
//   sim.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir()));
//   qel::sim::StreamOptions o; o.paced = false; o.recordLimit = 50;
//   sim.SetStreamOptions(o);                       // streams opened from now on
//   sim.ScriptStream(qel::sim::StreamFault::BadMagic(7));
//
// The cipher key comes from the QELAssist library (QEL_ASSIST_KEY).
// Every member function may be called from any thread.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::sim {

// A cover (mask) area of a channel, in CIF coordinates (352 x 288).
struct SimVideoArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What the channel configuration says of one channel: its title and cover areas.
struct SimChannel {
  std::string name;                 // UTF-8; sent as GBK, at most 15 bytes of it
  // Up to 4 (the short record form keeps the first); the channel is masked when there is any.
  std::vector<SimVideoArea> masks;
};

// One user of the device's own user table.
struct SimUser {
  std::string name;      // login name, at most 15 characters
  std::string password;  // at most 8 characters (users added by clients have 6)
  uint8_t id = 0;
  uint8_t level = 3;     // 0 normal user, 1 operator, 2 administrator, 3 super administrator
};

// One entry of the device's log. On the wire (log-search pages) an entry takes
// 44 bytes: 32-bit time, kind, sub-kind, 2 zero bytes, 36 bytes of text
// (zero-terminated, at most 35 bytes); a page holds 50 of them.
struct SimLogEntry {
  uint32_t time = 0;     // seconds since 1970
  uint8_t kind = 0;      // matched by the query's first selector (0 there: any kind)
  uint8_t subKind = 0;   // matched by the second selector (0 there: any sub-kind)
  std::string text;      // the query's filter text must occur in it
};

// What the device says it is (the device-information reply) and whom it lets in.
struct DeviceProfile {
  uint32_t deviceType = 6004;
  uint32_t deviceSubType = 0;
  uint8_t readVersion = 1;
  uint8_t writeVersion = 1;
  uint32_t recorderState = 2;  // low 3 bits: picture quality - 1
  uint8_t slaveProcessors = 0;
  uint8_t channels = 4;
  uint8_t videoInputs = 4;
  uint8_t maxDisks = 2;
  uint8_t networkCards = 1;
  uint8_t serialPorts = 2;
  std::string firmwareVersion = "V6.10B08D01";  // at most 39 characters
  uint32_t softwareVersion = 0x060A0008;
  uint8_t multiPicture = 0;
  uint8_t hardwareVersion = 1;
  // The simulator's test account; real deployments of the program pass their own.
  std::vector<SimUser> users = {{"admin", "123456", 0, 3}};
  // Channel titles and masks from channel 1 on; channels without an entry are
  // called "Channel N" and have no mask.
  std::vector<SimChannel> channelConfig;
  // The device's log, oldest first (log search pages through the entries that
  // match a query). Empty: log searches fail with kStatusNoLog.
  std::vector<SimLogEntry> log = {
      {1577934245, 1, 1, "power on"},
      {1577934300, 2, 1, "alarm input 1"},
      {1577934360, 3, 2, "user admin logged in"},
  };
  // The disk the device records on first (the disk query's start flag); disks
  // 0 .. maxDisks - 1 are present.
  uint8_t startDisk = 0;
};

// One recording on the device's disks: what the recording searches list and
// what playback and download serve (its bytes are made from its position, see
// docs/devicesim.md). Search records carry it as DVR_FILE_DATA: name text at
// 0, size (u64) at 32, card number at 40, file type 64, start 68, channel 72,
// disk 76 (both counted from 0 by the device), analysis events 80, end 84,
// key words 88 and 92.
struct SimRecording {
  uint32_t key1 = 0;          // the two words that name the recording
  uint32_t key2 = 0;
  int32_t channel = 1;        // counted from 1
  int32_t disk = 1;           // counted from 1
  uint32_t fileType = 1;      // searches for type 0 match every type
  uint32_t startTime = 0;     // seconds since 1970
  uint32_t endTime = 0;       // after startTime
  uint64_t size = 0;          // bytes
  std::string cardNumber;     // at most 23 characters; empty: none
  uint32_t analysisEvents = 0;  // bit t: the recording holds analysis events of type t (0..8)
  std::string name;           // at most 31 characters; empty: made from channel and start
};

// The recordings a simulator starts with: channel 1 has 70 recordings on disk 1
// (two pages) and 30 on disk 2; channel 2 has 12 on disk 1 and none on disk 2.
std::vector<SimRecording> DefaultRecordings();

// What the simulator does with one request instead of (or on top of) its normal reply.
enum class FaultKind {
  Normal,         // reply normally (status, payload, delay and cipher mode may still be overridden)
  Silent,         // read the request and never answer it; later requests are answered
  Close,          // close the connection without answering
  CloseMidReply,  // send the reply's packet header and half its body, then close
  WrongMagic,     // the reply's packet header carries "QX" instead of "QE"
  OverlongBody,   // the reply's packet header announces a 20481-byte body; nothing follows
  WrongSequence,  // the reply carries the request's sequence number + 1
  WrongKind,      // the reply's command header says kind 1 (request) instead of 2
  OtherKey,       // the body is enciphered twice, so it deciphers to bytes as meaningless
                  // as those of a device whose cipher key differs
  Split,          // the reply goes out in pieces: header in two segments, body in two
};

struct Fault {
  FaultKind kind = FaultKind::Normal;
  uint32_t delayMs = 0;                          // wait before acting (a reply "too late")
  std::optional<uint16_t> status;                // reply status instead of the handler's
  std::optional<std::vector<uint8_t>> payload;   // reply payload instead of the handler's
  uint8_t cipherMode = 1;                        // cipher mode byte of the reply (0, 1, 2, 3 ...)
  bool always = false;                           // false: this request only; true: every one

  static Fault Reply(std::vector<uint8_t> payload, uint16_t status = 0);
  static Fault Status(uint16_t status);  // that status and no payload
  static Fault Silent();
  static Fault Delay(uint32_t ms);
  static Fault Close();
  static Fault CloseMidReply();
  static Fault WrongMagic();
  static Fault OverlongBody();
  static Fault WrongSequence();
  static Fault WrongKind();
  static Fault OtherKey();
  static Fault CipherMode(uint8_t mode);
  static Fault Split();
  // A copy that applies to every request instead of the next one only.
  Fault Always() const;
};

// One request as the simulator received it (after deciphering).
struct SimRequest {
  uint32_t connection = 0;    // 1, 2, ... in the order connections were accepted
  uint32_t code = 0;          // command code
  uint32_t sequence = 0;      // sequence number of the transaction
  int32_t sessionId = 0;      // the connection's session id when it came; 0 before login
  uint16_t kind = 0;          // command header kind (1 for a request)
  uint16_t status = 0;        // command header status (0 in requests)
  uint8_t cipherMode = 0;     // packet header cipher mode
  uint32_t bodyLength = 0;    // body length on the wire (enciphered, padded)
  std::vector<uint8_t> payload;  // the bytes after the command header
};

// A reply as a handler makes it.
struct SimReply {
  uint16_t status = 0;
  std::vector<uint8_t> payload;
  bool noReply = false;  // send nothing (reboot)
};

using SimHandler = std::function<SimReply(const SimRequest& request)>;

// ---- live streams -----------------------------------------------------------------

// Media files the streams serve.
struct MediaFiles {
  std::string mainVideo;  // MPEG-4 video elementary stream of the main streams
  std::string subVideo;   // the same for the sub-streams; empty: the main video
  std::string audio;      // MPEG-2 Layer II, 16 kHz mono, 32 kbit/s; empty: no audio
};

// The sample media of devicesim/media/make_media.sh in dir: sample_d1.m4v
// (704x576) for main streams, sample_cif.m4v (352x288) for sub-streams,
// sample_16k.mp2 for audio.
MediaFiles SampleMedia(const std::string& dir);
// Where the build makes the sample media.
std::string SampleMediaDir();

// RFC 2190 payload header mode of the RTP video packets.
enum class RtpMode { A, B, C };

// How streams opened from now on send. Record counts and sequence numbers
// start at the stream's first record.
struct StreamOptions {
  // At the clips' frame rate; false: as fast as the client takes them.
  bool paced = true;
  // After this many records the stream goes silent (0: the clips loop for ever).
  uint32_t recordLimit = 0;
  bool audio = true;  // interleave the audio frames (when audio is loaded)
  // Frame-header sequence number of the first video and of the first audio frame.
  uint32_t firstSequence = 0;
  // Frame-header time stamp (seconds since 1970) of the first record; 0: the time of opening.
  uint32_t firstTimeStamp = 0;
  // RTP (push mode)
  uint16_t firstRtpSequence = 0;   // of the video and of the audio packets (each their own SSRC)
  uint32_t firstRtpTimestamp = 0;
  uint32_t rtpTimestampStep = 0;   // per video frame; 0: a 90 kHz clock (3600 at 25 fps)
  uint32_t rtpSsrc = 0x51E10000;   // video; audio packets carry rtpSsrc + 1
  RtpMode rtpMode = RtpMode::A;
  uint32_t rtpFrameBytes = 1400;   // frame-record bytes per video packet
  bool rtpSplitInsideBytes = false;  // fragments meet inside a byte (EBIT / SBIT)
};

// RTP payload types the device sends.
inline constexpr uint8_t kRtpVideoPayloadType = 34;  // RFC 2190 fragments of video frame records
inline constexpr uint8_t kRtpAudioPayloadType = 97;  // one audio frame record per packet

enum class StreamFaultKind {
  Silence,          // send nothing for silenceMs (0: until ResumeStreams), then go on
  CloseMidRecord,   // send the header and half the payload (RTP: half the packets), then close
  BadMagic,         // the frame header's magic is wrong
  SizeMismatch,     // the header's size field is off by sizeDelta; the payload is whole
  CutPayload,       // only keepBytes of the payload are sent; the header is whole
  LosePacket,       // RTP: packet number `packet` of the record is not sent
  DuplicatePacket,  // RTP: it is sent twice
  ReorderPacket,    // RTP: it is sent after the packet that follows it
};

// A fault that hits one record of a stream: the record with index atRecord
// (0 = the stream's first record, video and audio counted together).
struct StreamFault {
  StreamFaultKind kind = StreamFaultKind::Silence;
  uint32_t atRecord = 0;
  int32_t streamId = -1;    // -1: the first stream that comes to that record
  uint32_t silenceMs = 0;   // Silence
  int32_t sizeDelta = 16;   // SizeMismatch
  uint32_t keepBytes = 0;   // CutPayload: payload bytes sent (0: half the payload)
  uint32_t packet = 0;      // packet faults: the packet's index within the record (at most the last)
  // Silence: set by the simulator when the fault is scripted. A ResumeStreams
  // call after that ends the silence even when it comes before the stream
  // reaches the record, so a test never races the stream to its silence.
  uint64_t resumesBefore = 0;

  static StreamFault Silence(uint32_t atRecord, uint32_t silenceMs = 0);
  static StreamFault CloseMidRecord(uint32_t atRecord);
  static StreamFault BadMagic(uint32_t atRecord);
  static StreamFault SizeMismatch(uint32_t atRecord, int32_t delta = 16);
  static StreamFault CutPayload(uint32_t atRecord, uint32_t keepBytes = 0);
  static StreamFault LosePacket(uint32_t atRecord, uint32_t packet = 0);
  static StreamFault DuplicatePacket(uint32_t atRecord, uint32_t packet = 0);
  static StreamFault ReorderPacket(uint32_t atRecord, uint32_t packet = 0);
  StreamFault OnStream(int32_t id) const;
};

// DVR_STREAM_STATE values the device reports.
inline constexpr uint32_t kStreamOpen = 1;
inline constexpr uint32_t kStreamTransferring = 2;
inline constexpr uint32_t kStreamClosed = 4;  // the device ended the transfer (fault)

// One open stream as the device sees it.
struct SimStream {
  int32_t id = 0;
  int32_t sessionId = 0;
  uint32_t connection = 0;    // command connection that opened it
  int32_t channel = 0;
  int32_t transport = 0;      // as the open request gave it
  bool push = false;          // the open request named a client address and port
  bool subStream = false;
  std::string clientAddress;  // push: dotted text
  uint16_t clientPort = 0;
  uint32_t state = kStreamOpen;
  uint64_t recordsSent = 0;
  uint64_t packetsSent = 0;   // RTP
};

// The opening of one data connection as the device read it.
struct SimDataOpening {
  bool complete = false;  // all 12 bytes arrived
  uint32_t kind = 0;
  int32_t sessionId = 0;
  int32_t streamId = 0;
  bool accepted = false;  // the stream is sent on the connection
  std::string why;        // why the device dropped the connection
};

// ---- remote playback and download ------------------------------------------------

// The bytes of a recording as the device serves them: byte o of the recording
// with key words (key1, key2) is byte o % 8 (little-endian) of
// PlaybackWord(key1, key2, o / 8), so a test can check any range, also after a seek.
uint64_t PlaybackWord(uint32_t key1, uint32_t key2, uint64_t index);
// Writes the n bytes of that recording from offset on into out.
void FillPlaybackBytes(uint32_t key1, uint32_t key2, uint64_t offset, uint8_t* out, size_t n);

struct PlaybackOptions {
  // Data port of playback and download (0: an ephemeral one); taken at Start.
  uint16_t port = 0;
  // Served on the stream data port, as a device does (then port is not read);
  // so is a port equal to the data port.
  bool onDataPort = false;
};

enum class PlaybackFaultKind {
  CloseAfter,  // close the data connection after afterBytes of the range
  StallAfter,  // send nothing more after afterBytes until ResumePlaybacks (then go on)
               // or until the client closes
};

// A fault that hits the next data connection that starts sending, once. Stall
// number k of a connection waits for the k-th ResumePlaybacks() made after its
// playback was opened (earlier calls count too, so a test cannot miss a stall).
struct PlaybackFault {
  PlaybackFaultKind kind = PlaybackFaultKind::CloseAfter;
  uint64_t afterBytes = 0;

  static PlaybackFault CloseAfter(uint64_t bytes);
  static PlaybackFault StallAfter(uint64_t bytes);
};

// One opened playback or download as the device sees it.
struct SimPlayback {
  uint32_t id = 0;            // the playback id of the open reply
  int32_t sessionId = 0;
  uint32_t key1 = 0;
  uint32_t key2 = 0;
  uint64_t start = 0;
  uint64_t length = 0;
  uint8_t mode = 0;           // 0 by name, 1 analysis
  bool connected = false;     // its data connection came and sent the id
  uint64_t bytesSent = 0;
  bool ended = false;         // the data connection has closed
};

// ---- firmware upgrade ----------------------------------------------------------------

// How the upgrade receiver treats the data connections that come from now on.
struct UpgradeOptions {
  uint16_t port = 0;                       // upgrade data port (0: an ephemeral one); taken at Start
  uint32_t answer = 0;                     // answer to the announced size: 0 accepts, else refuses
  uint64_t closeAfterBytes = UINT64_MAX;   // drop the connection after this many image bytes
  uint64_t holdAfterBytes = UINT64_MAX;    // stop reading after this many, until ReleaseUpgrades()
};

// The token a video server's front board hands out: the first word of its
// run-information reply (command 0x15), which the receiver accepts any number of times.
inline constexpr uint32_t kSimFrontBoardToken = 0x51E10001;
// The receiver's answer to a token it did not hand out.
inline constexpr uint32_t kSimUpgradeUnknownToken = 1;

// One upgrade data connection as the device saw it.
struct SimUpgrade {
  uint32_t token = 0;
  bool tokenKnown = false;           // handed out by the upgrade command, or the front board's
  bool sizeReceived = false;
  uint32_t announcedSize = 0;
  uint32_t answer = 0;               // what the device answered to the size
  uint64_t received = 0;             // image bytes received
  bool held = false;                 // reading stopped at holdAfterBytes until ReleaseUpgrades()
  bool digestReceived = false;       // the 16 digest bytes followed the whole image
  std::array<uint8_t, 16> sentDigest{};   // the digest the client sent
  std::array<uint8_t, 16> imageDigest{};  // MD5 of the image bytes received
  bool digestOk = false;             // both agree: the device would flash the image
  bool ended = false;                // the connection has closed
  std::string why;                   // why the device dropped it; empty after a good upgrade
};

// ---- alarm messages --------------------------------------------------------------------

// One alarm message of the device: a 28-byte head and a short (28-byte) or
// long (36-byte) body, little-endian words.
struct SimAlarm {
  uint32_t type = 0x211C;          // DVR_ALARM_TYPE (motion detected)
  uint32_t channelMask = 1;        // bit n: channel n + 1
  bool longForm = false;           // format word 1: time in seconds, card data
  std::array<uint8_t, 4> deviceIp = {127, 0, 0, 1};
  uint32_t deviceNumber = 1;
  // Short form: the date and time words.
  uint32_t year = 2026, month = 12, day = 14, hour = 16, minute = 30, second = 5;
  // Long form: seconds since 1970-01-01 00:00:00 (no time zone) and 24 bytes of card data.
  int32_t time = 0;
  std::array<uint8_t, 24> cardData{};

  // The message as the device sends it: 56 bytes (short) or 64 (long).
  std::vector<uint8_t> Bytes() const;
};

// Alarms the device sends on its own, one every period, to a client's alarm
// listener over TCP. Each message takes the next alarm type of the listener's
// table (0x2112 .. 0x2126, then again), the next channel, and the time of
// sending; the card alarm (0x2125) goes in the long form. Off until started.
struct PeriodicAlarmOptions {
  std::string host = "127.0.0.1";  // the listener's IPv4 address
  uint16_t port = 2134;            // the listener's port
  uint32_t periodMs = 5000;        // on the platform clock; at least 1
};

// ---- voice talk ------------------------------------------------------------------------

// How the talk receiver treats talks opened from now on.
struct TalkOptions {
  uint16_t port = 0;        // talk data port (0: an ephemeral one); taken at Start
  // Served on the stream data port, as a device does (then port is not read);
  // so is a port equal to the data port.
  bool onDataPort = false;
  bool paced = true;        // the device's voice: one frame every 72 ms; false: as fast as the client reads
  uint32_t voiceLimit = 0;  // voice frames sent per talk, then silence (0: the audio clip loops for ever)
};

// One talk as the device sees it: opened by the talk command (newer firmware)
// or, the older way, by a talk connection that names a live stream of its
// session (opening kind 3).
struct SimTalk {
  int32_t id = 0;             // talk stream id; the older way: the live stream's id
  int32_t sessionId = 0;
  int32_t channel = 0;
  int32_t transport = 0;      // as the open request gave it
  bool oldWay = false;
  bool push = false;          // the open request named a client address and port
  std::string clientAddress;  // push: dotted text
  uint16_t clientPort = 0;
  bool started = false;       // the talk start command came
  bool stopped = false;       // the talk stop command came (or its session ended)
  bool connected = false;     // a talk connection came and was accepted
  bool ended = false;         // that connection has closed
  uint64_t voiceFramesSent = 0;
  // The talk frame records the client sent (28-byte header and payload each),
  // in order; frames whose header the device refused are counted, not kept.
  std::vector<std::vector<uint8_t>> framesReceived;
  uint64_t framesRefused = 0;
  std::string why;            // why the device dropped the talk connection
};

// Status of a talk stop for an unknown talk id.
inline constexpr uint16_t kStatusNoTalk = 19;

// Device status codes the simulator uses.
inline constexpr uint16_t kStatusUnknownCommand = 4;  // code not in the command index
inline constexpr uint16_t kStatusNotLoggedIn = 7;     // command before login
inline constexpr uint16_t kStatusBadLength = 13;      // payload size the code does not take
inline constexpr uint16_t kStatusLoginRefused = 82;   // user name or password wrong
inline constexpr uint16_t kStatusUserExists = 92;
inline constexpr uint16_t kStatusNoSuchUser = 93;
inline constexpr uint16_t kStatusUsersFull = 94;
inline constexpr uint16_t kStatusBadLogout = 85;      // kick of an unknown session
inline constexpr uint16_t kStatusBadParameter = 12;   // a push address other than the client's
inline constexpr uint16_t kStatusNoStream = 19;       // no stream with that id
inline constexpr uint16_t kStatusBadChannel = 324;    // channel outside 0..channels
inline constexpr uint16_t kStatusStreamsFull = 334;   // every stream id in use
inline constexpr uint16_t kStatusNoLog = 120;         // log search without a log
inline constexpr uint16_t kStatusNoProcessor = 330;   // slave processor beyond the profile's count
inline constexpr uint16_t kStatusNoRecording = 327;   // recording search: nothing in the range; conversion: unknown key

// Log-search page layout (see SimLogEntry).
inline constexpr size_t kSimLogEntryBytes = 44;
inline constexpr size_t kSimLogEntriesPerPage = 50;
// The cruise-path table: 16 channels of 50 cruise points of 8 bytes, each
// channel's points ordered by path and point, unused slots zero.
inline constexpr size_t kSimCruisePointsPerChannel = 50;
inline constexpr size_t kSimCruiseTableBytes = 6400;

// Recent requests and data-connection openings kept for reading back.
inline constexpr size_t kSimDefaultLogWindow = 4096;

class DeviceSim {
 public:
  explicit DeviceSim(DeviceProfile profile = DeviceProfile());
  ~DeviceSim();  // stops
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  // Listens on bindAddress:port for commands and on bindAddress:dataPort for
  // stream data connections (0: ephemeral ports). False when an address cannot
  // be bound or the simulator already runs.
  bool Start(uint16_t port = 0, const std::string& bindAddress = "127.0.0.1",
             uint16_t dataPort = 0);
  // Closes the listeners, every connection and every stream and waits for their
  // threads. Connecting to CommandPort() is refused from then on. Start may be called again.
  void Stop();
  bool Running() const;
  // The ports listened on (host order); they stay readable after Stop.
  uint16_t CommandPort() const;
  uint16_t DataPort() const;

  DeviceProfile Profile() const;
  // Changes what later device-information replies say (users included).
  void SetProfile(const DeviceProfile& profile);

  // Scripted faults and replies. A per-code script applies to requests with
  // that code; scripts queue up in the order given (an "always" one stays at
  // the head). The default fault applies to requests without a script.
  void Script(uint32_t code, const Fault& fault);
  void SetDefaultFault(const Fault& fault);
  void ClearFaults();
  // Stops (false) or resumes (true) answering keep-alives: they are read and
  // recorded but get no reply, as from a device that has gone away.
  void SetKeepAliveAnswering(bool answer);

  // The configuration change counter that keep-alive replies carry.
  uint32_t ChangeCounter() const;
  void SetChangeCounter(uint32_t value);
  void BumpChangeCounter();

  // The most recent requests (at most the log window), oldest first.
  std::vector<SimRequest> Requests() const;
  std::vector<SimRequest> RequestsFor(uint32_t code) const;
  // Requests received since the last ClearRequests, also those the window dropped.
  size_t RequestCount() const;
  // The same count without keep-alives, which a session sends on its own clock.
  size_t CommandRequestCount() const;
  // Waits until at least n requests have been received in all. True when they have.
  bool WaitForRequests(size_t n, uint32_t timeoutMs) const;
  void ClearRequests();
  // How many recent requests and data-connection openings are kept (at least 1;
  // kSimDefaultLogWindow by default). The counts are not limited by it.
  void SetLogWindow(size_t entries);

  // The record store. code may be the read or the write command of a record;
  // key tells records of one code apart (the channel for the per-channel
  // analysis records, 0 otherwise). A stored record is what the read returns.
  void SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key = 0);
  std::optional<std::vector<uint8_t>> Record(uint32_t code, uint64_t key = 0) const;

  // The recording catalogue (searches, conversion, playback, download).
  void SetRecordings(std::vector<SimRecording> recordings);
  std::vector<SimRecording> Recordings() const;

  // Presets set on a PTZ channel (1-based) and not deleted since, ascending.
  std::vector<uint8_t> PtzPresets(int channel) const;

  // Replaces the built-in handler of a code (faults still apply around it).
  void SetHandler(uint32_t code, SimHandler handler);

  // Connections accepted so far, and those still open.
  size_t AcceptedConnections() const;
  size_t OpenConnections() const;
  bool WaitForConnections(size_t accepted, uint32_t timeoutMs) const;
  // Closes every open connection (the device drops its clients) and keeps listening.
  void DropConnections();
  // Session ids of the connections logged in right now.
  std::vector<int32_t> Sessions() const;

  // ---- live streams ----
  // Loads the media that streams opened from now on serve. False (and why in
  // *error) when a file cannot be read or is not media of the kind named.
  // Without media, streams open and send nothing.
  bool LoadMedia(const MediaFiles& files, std::string* error = nullptr);
  bool HasMedia() const;
  void SetStreamOptions(const StreamOptions& options);
  StreamOptions GetStreamOptions() const;
  // Scripted stream faults, each applied once.
  void ScriptStream(const StreamFault& fault);
  // Ends every silence that waits for it.
  void ResumeStreams();
  // A channel without video: its streams send nothing, and the actual-channel
  // mask leaves its bit clear. Channels have video by default.
  void SetChannelVideo(int channel, bool hasVideo);
  std::vector<SimStream> Streams() const;
  // Waits until pred holds for the streams (checked at every change). True when it does.
  bool WaitForStreams(const std::function<bool(const std::vector<SimStream>&)>& pred,
                      uint32_t timeoutMs) const;
  // The most recent data-connection openings (at most the log window), oldest
  // first, and how many there have been in all.
  std::vector<SimDataOpening> DataOpenings() const;
  size_t DataOpeningCount() const;

  // ---- remote playback and download ----
  // The open command (0x07000005) serves the recordings of the catalogue
  // (unknown key: kStatusNoRecording; a range that is not a non-empty run of
  // whole 128 KiB blocks inside the recording, or a mode above 1:
  // kStatusBadParameter) and answers a playback id. The client connects to
  // PlaybackPort(), sends the id (4 bytes, little-endian) and receives the
  // range's bytes (FillPlaybackBytes); the device then waits for it to close.
  void SetPlaybackOptions(const PlaybackOptions& options);
  uint16_t PlaybackPort() const;
  void ScriptPlayback(const PlaybackFault& fault);
  // Several faults for one connection, in the order of their byte counts.
  void ScriptPlayback(std::vector<PlaybackFault> faults);
  // Ends every stall that waits for it.
  void ResumePlaybacks();
  std::vector<SimPlayback> Playbacks() const;
  // Waits until pred holds for the playbacks (checked at every change). True when it does.
  bool WaitForPlaybacks(const std::function<bool(const std::vector<SimPlayback>&)>& pred,
                        uint32_t timeoutMs) const;

  // ---- firmware upgrade ----
  // The upgrade command (9) answers a new token. The client connects to
  // UpgradePort() and sends the token and the image size (4 bytes each); the
  // device answers (4 bytes, 0 accepts) and receives the image and its MD5 digest.
  uint16_t UpgradePort() const;
  void SetUpgradeOptions(const UpgradeOptions& options);
  // Lets every held upgrade connection read on.
  void ReleaseUpgrades();
  std::vector<SimUpgrade> Upgrades() const;
  // Waits until pred holds for the upgrades (checked at every change). True when it does.
  bool WaitForUpgrades(const std::function<bool(const std::vector<SimUpgrade>&)>& pred,
                       uint32_t timeoutMs) const;

  // ---- voice talk ----
  // The talk commands (open 0x07000013, start 0x07000014, stop 0x07000016)
  // open talks like live streams, with talk ids of their own. Talk data
  // connections go to TalkPort(): opening {2, session id, talk id} for a talk
  // the client fetches (the device then sends its voice, the audio clip's
  // frames, as type-1 frame records), or {3, session id, live stream id} for
  // the older way. On either the device receives the client's talk frames
  // (28-byte header, at most 4096 payload bytes). A pushed talk over RTP gets
  // the voice as RTP packets (payload type 97) after its start command.
  uint16_t TalkPort() const;
  void SetTalkOptions(const TalkOptions& options);
  std::vector<SimTalk> Talks() const;
  // Waits until pred holds for the talks (checked at every change). True when it does.
  bool WaitForTalks(const std::function<bool(const std::vector<SimTalk>&)>& pred, uint32_t timeoutMs) const;

  // ---- alarm messages ----
  // Sends one message to a client's alarm listener over TCP: connects, sends
  // the bytes cut at the given offsets (each piece a segment of its own, after
  // a pause), half-closes, and waits until the listener closes. True when
  // everything was sent and the listener closed within timeoutMs.
  bool SendAlarmTcp(const std::vector<uint8_t>& message, const std::string& host, uint16_t port,
                    const std::vector<size_t>& cuts = {}, uint32_t timeoutMs = 5000) const;
  // Sends the bytes as one UDP datagram.
  bool SendAlarmUdp(const std::vector<uint8_t>& datagram, const std::string& host, uint16_t port) const;
  // Starts sending alarms every period (a running sender is replaced); the
  // first goes one period after the start. False for an address that is not
  // a dotted quad or a period of 0.
  bool StartPeriodicAlarms(const PeriodicAlarmOptions& options);
  void StopPeriodicAlarms();
  // Alarms the periodic sender has delivered (the listener read them and closed).
  uint64_t PeriodicAlarmsSent() const;

  // Where the simulator reports what it does, one line per call (default: nowhere).
  // Passwords never appear in it.
  void SetLog(std::function<void(const std::string& line)> log);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::sim
