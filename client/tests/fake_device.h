// A scripted device for the client's tests: it accepts command connections on
// a loopback port, deciphers every request, records it (command, sequence,
// payload) and answers as the test scripts it, down to malformed bytes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "packet.h"
#include "qel/socket.h"
#include "records.h"

namespace qel::client::testing {

using Bytes = std::vector<uint8_t>;

struct RecordedRequest {
  uint32_t command = 0;
  uint32_t sequence = 0;
  uint16_t kind = 0;
  uint32_t headerLength = 0;     // the command header's length field
  uint32_t wireBodyLength = 0;   // the packet header's length field
  uint8_t cipherMode = 0;
  Bytes payload;
};

// What the device does with one request.
struct Response {
  Bytes bytes;            // sent as they are (may be empty: silence)
  bool close = false;     // close the connection after sending
  uint32_t delayMs = 0;   // wait before sending
  // When set, the bytes go out in pieces of these sizes (the rest last), with a
  // short pause between pieces, so the client sees split segments.
  std::vector<size_t> pieces;

  static Response Of(Bytes b, bool close = false, uint32_t delayMs = 0) {
    Response r;
    r.bytes = std::move(b);
    r.close = close;
    r.delayMs = delayMs;
    return r;
  }
};

using Handler = std::function<Response(const RecordedRequest&)>;

// A well-formed reply packet to a request (mode 1 enciphers the body with RC5).
Bytes ReplyPacket(uint32_t sequence, uint32_t command, uint16_t status, const Bytes& payload,
                  uint8_t mode = 1);
// A reply packet whose fields a test sets freely (lengths, kind, magic).
struct RawReply {
  char magic[2] = {'Q', 'E'};
  uint8_t mode = 1;
  uint16_t kind = 2;
  uint16_t status = 0;
  uint32_t sequence = 0;
  uint32_t command = 0;
  Bytes payload;
  int64_t headerLengthOverride = -1;  // command header length field
  int64_t packetLengthOverride = -1;  // packet header length field (body bytes sent stay as built)
};
Bytes BuildRaw(const RawReply& r);

class FakeDevice {
 public:
  FakeDevice();
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  uint16_t port() const { return port_; }

  // Persistent reply payload (status 0) for a command.
  void SetReplyPayload(uint32_t command, Bytes payload);
  void SetStatus(uint32_t command, uint16_t status);
  // Persistent handler for a command (overrides payload and status).
  void SetHandler(uint32_t command, Handler h);
  // One-shot handlers, consumed in order before the persistent behaviour.
  void PushHandler(uint32_t command, Handler h);
  // Accepted user and password; anything else draws the status below.
  void SetCredentials(std::string user, std::string password, uint16_t refusedStatus = 3);
  void SetSessionId(int32_t id) { std::lock_guard<std::mutex> lk(mu_); sessionId_ = id; }

  std::vector<RecordedRequest> Requests();
  std::vector<RecordedRequest> RequestsFor(uint32_t command);
  size_t Count(uint32_t command);
  // Waits until at least n requests of the command (any command for
  // command == kAny) have arrived.
  static constexpr uint32_t kAny = 0xFFFFFFFFu;
  bool WaitFor(uint32_t command, size_t n, uint32_t timeoutMs = 10000);
  // Event log: "R<command>" when a request arrives, "S<command>" after its reply went out.
  static std::string Event(char what, uint32_t command);
  std::vector<std::string> Events();
  // Number of connections accepted so far.
  int Accepted();
  // Closes every open connection (the device vanishes but keeps listening).
  void DropConnections();

 private:
  void AcceptLoop();
  void Serve(int fd);
  Response Respond(const RecordedRequest& r);

  Socket listener_;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int accepted_ = 0;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> events_;
  std::map<uint32_t, Bytes> payloads_;
  std::map<uint32_t, uint16_t> statuses_;
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, std::vector<Handler>> oneShots_;
  std::string user_ = "admin", password_ = "1234";
  uint16_t refusedStatus_ = 3;
  int32_t sessionId_ = 77;
};

// Little-endian byte builders.
void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

}  // namespace qel::client::testing
