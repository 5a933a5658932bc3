// The command transport of a session: SendCommand and the request pattern.
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "QELAssist.h"
#include "QELClient.h"
#include "proto/commands.h"
#include "sdk_state.h"

namespace qel::client {

namespace {

using proto::COMMAND_HEADER;
using proto::PACKET_HEADER;

// Maps a wait, send or receive code to the transaction's result.
DWORD TransportError(int io) {
  switch (io) {
    case kIoTimeout: return DVR_ERR_CMD_TIMEOUT;
    case kIoClosed: return DVR_ERR_SOCKET_CLOSED;
    default: return DVR_ERR_SOCKET_SET;
  }
}

}  // namespace

// ---- CommandReply -------------------------------------------------------------

CommandReply::CommandReply() : body_(new uint8_t[proto::kMaxBodyLength]) {}

void CommandReply::SetBody(const uint8_t* body, uint32_t n) {
  bodyLength_ = n < proto::kMaxBodyLength ? n : proto::kMaxBodyLength;
  std::memcpy(body_.get(), body, bodyLength_);
}

uint32_t CommandReply::PayloadLength() const {
  return bodyLength_ > proto::kCommandHeaderSize ? bodyLength_ - proto::kCommandHeaderSize : 0;
}

void CommandReply::CopyPayload(void* dst, uint32_t n) const {
  if (n > proto::kMaxPayloadLength) n = proto::kMaxPayloadLength;
  const uint32_t have = std::min(n, PayloadLength());
  std::memcpy(dst, body_.get() + proto::kCommandHeaderSize, have);
  std::memset(static_cast<uint8_t*>(dst) + have, 0, n - have);
}

uint32_t CommandReply::U32At(uint32_t payloadOffset) const {
  uint8_t bytes[4] = {};
  if (payloadOffset < PayloadLength()) {
    const uint32_t n = std::min<uint32_t>(4, PayloadLength() - payloadOffset);
    std::memcpy(bytes, body_.get() + proto::kCommandHeaderSize + payloadOffset, n);
  }
  uint32_t v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// ---- CDVRSession: transport ----------------------------------------------------------

CDVRSession::CDVRSession()
    : CListedObject(nullptr),
      sendBuffer_(new uint8_t[proto::kMaxPacketLength]()),
      readAhead_(new uint8_t[proto::kMaxPacketLength]) {}

int CDVRSession::ReadReply(uint8_t* dst, uint32_t n, const WaitDeadline* firstByteDeadline) {
  uint32_t got = std::min(n, readEnd_ - readBegin_);
  std::memcpy(dst, readAhead_.get() + readBegin_, got);
  readBegin_ += got;
  while (got < n) {
    const WaitDeadline* deadline = got == 0 ? firstByteDeadline : nullptr;
    const uint32_t need = n - got;
    if (need >= proto::kMaxPacketLength / 2) {
      // Large remainders go straight to their place.
      const int r = connection_.RecvSome(dst + got, static_cast<int>(need), deadline);
      if (r < 0) return r;
      got += static_cast<uint32_t>(r);
      continue;
    }
    const int r = connection_.RecvSome(readAhead_.get(), static_cast<int>(proto::kMaxPacketLength), deadline);
    if (r < 0) return r;
    const uint32_t take = std::min(need, static_cast<uint32_t>(r));
    std::memcpy(dst + got, readAhead_.get(), take);
    readBegin_ = take;
    readEnd_ = static_cast<uint32_t>(r);
    got += take;
  }
  return static_cast<int>(n);
}

CDVRSession::~CDVRSession() { StopKeepAlive(); }

DWORD CDVRSession::SendCommand(uint32_t code, const void* payload, uint32_t length,
                               CommandReply* reply, const std::chrono::milliseconds* replyWait) {
  if (length > proto::kMaxPayloadLength) return DVR_ERR_PARAM_RANGE;
  const uint32_t sequence = sequence_++;
  uint8_t* buf = sendBuffer_.get();
  uint8_t* body = buf + proto::kPacketHeaderSize;
  const uint32_t plainLength = proto::kCommandHeaderSize + length;

  // Build the request: packet header, command header, payload; the padding that
  // the cipher adds starts out zero.
  std::memset(buf, 0, proto::kPacketHeaderSize + proto::PaddedBodyLength(plainLength));
  auto* ph = reinterpret_cast<PACKET_HEADER*>(buf);
  ph->magic[0] = proto::kPacketMagic0;
  ph->magic[1] = proto::kPacketMagic1;
  ph->version = proto::kPacketVersion;
  ph->cipherMode = proto::kRequestCipherMode;
  auto* ch = reinterpret_cast<COMMAND_HEADER*>(body);
  ch->kind = proto::kCommandKindRequest;
  ch->status = 0;
  ch->length = plainLength;
  ch->sequence = sequence;
  ch->command = code;
  if (length > 0 && payload != nullptr) std::memcpy(body + proto::kCommandHeaderSize, payload, length);

  const int enciphered = QEL_ASSIST_Encrypt(proto::CipherTypeForMode(proto::kRequestCipherMode), body,
                                            static_cast<int>(plainLength));
  if (enciphered <= 0 || static_cast<uint32_t>(enciphered) > proto::kMaxBodyLength) {
    return DVR_ERR_SEND;  // the cipher refused (no key): nothing goes out
  }
  ph->length = static_cast<uint32_t>(enciphered);

  const int sent = connection_.Send(buf, static_cast<int>(proto::kPacketHeaderSize) + enciphered);
  if (sent < 0) return TransportError(sent);
  if (!proto::CommandAwaitsReply(code)) return 0;

  // Read replies until the one for this transaction arrives. A reply to an
  // earlier request that timed out is discarded; the wait for the start of a
  // reply goes on within the one time-out that began when the request went out.
  const WaitDeadline deadline =
      std::chrono::steady_clock::now() + (replyWait != nullptr ? *replyWait : FullWaitTime());
  // A wait of this transaction's own ends at the deadline from the start;
  // otherwise the first wait is the full wait anyway, and after a skipped reply
  // only what is left of it counts.
  bool untilDeadline = replyWait != nullptr;
  for (;;) {
    int r = ReadReply(buf, proto::kPacketHeaderSize, untilDeadline ? &deadline : nullptr);
    if (r < 0) return TransportError(r);
    const uint32_t bodyLength = ph->length;
    if (bodyLength > proto::kMaxBodyLength || ph->cipherMode >= proto::kReplyCipherModeLimit ||
        !proto::HasPacketMagic(*ph)) {
      return DVR_ERR_BAD_DATA;  // the body is not read
    }
    r = ReadReply(body, bodyLength, nullptr);
    if (r < 0) return TransportError(r);
    if (bodyLength < proto::kCommandHeaderSize) return DVR_ERR_BAD_DATA;
    if (QEL_ASSIST_Decrypt(proto::CipherTypeForMode(ph->cipherMode), body,
                           static_cast<int>(bodyLength)) < 0) {
      return DVR_ERR_BAD_DATA;
    }
    // Checked before the sequence number: a body enciphered under another key
    // deciphers to bytes without meaning, which must not pass for a late reply.
    if (ch->kind != proto::kCommandKindReply || ch->length < proto::kCommandHeaderSize) {
      QEL_CLIENT_DEBUG(2, "the reply to command 0x%08X is not a valid reply after deciphering: the device's "
                       "cipher key may differ from this one (QEL_ASSIST_KEY)", static_cast<unsigned>(code));
      return DVR_ERR_BAD_DATA;
    }
    if (ch->sequence != sequence) {  // a late reply to an earlier request
      untilDeadline = true;
      continue;
    }
    if (reply != nullptr) reply->SetBody(body, std::min(ch->length, bodyLength));
    return ch->status;
  }
}

DWORD CDVRSession::Request(uint32_t code, const void* payload, uint32_t length, CommandReply* reply,
                           const std::chrono::milliseconds* replyWait) {
  if (Broken()) return DVR_ERR_SESSION_BROKEN;
  if (SessionId() == proto::kNoSessionId) return DVR_ERR_NOT_LOGIN;
  std::lock_guard<std::mutex> lk(requestLock_);
  return SendCommand(code, payload, length, reply, replyWait);
}

std::shared_ptr<CDVRSession> CheckUserHandle(const void* handle) {
  return CheckHandleAs<CDVRSession>(ListKind::Session, handle);
}

}  // namespace qel::client
