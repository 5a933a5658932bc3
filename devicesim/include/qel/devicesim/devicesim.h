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
// The cipher key comes from the QELAssist library (QEL_ASSIST_KEY).
// Every member function may be called from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::sim {

// One user of the device's own user table.
struct SimUser {
  std::string name;      // login name, at most 15 characters
  std::string password;  // at most 8 characters (users added by clients have 6)
  uint8_t id = 0;
  uint8_t level = 3;     // 0 normal user, 1 operator, 2 administrator, 3 super administrator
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
};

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

// Device status codes the simulator uses.
inline constexpr uint16_t kStatusUnknownCommand = 4;  // code not in the command index
inline constexpr uint16_t kStatusNotLoggedIn = 7;     // command before login
inline constexpr uint16_t kStatusBadLength = 13;      // payload size the code does not take
inline constexpr uint16_t kStatusLoginRefused = 82;   // user name or password wrong
inline constexpr uint16_t kStatusUserExists = 92;
inline constexpr uint16_t kStatusNoSuchUser = 93;
inline constexpr uint16_t kStatusUsersFull = 94;
inline constexpr uint16_t kStatusBadLogout = 85;      // kick of an unknown session

class DeviceSim {
 public:
  explicit DeviceSim(DeviceProfile profile = DeviceProfile());
  ~DeviceSim();  // stops
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  // Listens on bindAddress:port (port 0: an ephemeral port). False when the
  // address cannot be bound or the simulator already runs.
  bool Start(uint16_t port = 0, const std::string& bindAddress = "127.0.0.1");
  // Closes the listener and every connection and waits for their threads.
  // Connecting to CommandPort() is refused from then on. Start may be called again.
  void Stop();
  bool Running() const;
  // The port listened on (host order); it stays readable after Stop.
  uint16_t CommandPort() const;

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

  // Every request received, oldest first.
  std::vector<SimRequest> Requests() const;
  std::vector<SimRequest> RequestsFor(uint32_t code) const;
  size_t RequestCount() const;
  // Waits until at least n requests have been received in all. True when they have.
  bool WaitForRequests(size_t n, uint32_t timeoutMs) const;
  void ClearRequests();

  // The record store. code may be the read or the write command of a record;
  // key tells records of one code apart (the channel for the per-channel
  // analysis records, 0 otherwise). A stored record is what the read returns.
  void SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key = 0);
  std::optional<std::vector<uint8_t>> Record(uint32_t code, uint64_t key = 0) const;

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

  // Where the simulator reports what it does, one line per call (default: nowhere).
  // Passwords never appear in it.
  void SetLog(std::function<void(const std::string& line)> log);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::sim
