/*
 * Writes program-stream pieces byte by byte so the demultiplexer can be tested on layouts ffmpeg
 * will not produce. BitWriter packs fields most significant bit first for the MPEG-2 pack header
 * and the MPEG-4 video object layer. Small helpers add start codes, big-endian lengths,
 * little-endian words and 33-bit timestamps with marker bits. Packet wraps any header and payload
 * under a stream id with a length, and the PES, padding and device-unit builders are built on it
 * or on StartCode. Filler pads frames to a target size with bytes that are never zero, and PackEs
 * puts a pack header in front of every PES packet.
 */
#include "ps_writer.h"

#include <algorithm>
#include <cstddef>

namespace qel::pstest {

namespace {

class BitWriter {
 public:
  // The low `bits` bits go out high bit first, and each full byte moves to out_; Put(1, 2) then
  // Put(5, 3) stores 01101.
  void Put(uint32_t value, int bits) {
    for (int k = bits - 1; k >= 0; --k) {
      cur_ = static_cast<uint8_t>(cur_ << 1 | ((value >> k) & 1));
      if (++n_ == 8) Flush();
    }
  }
  // Stuffing to the byte boundary: a 0 and then ones, as MPEG-4 does.
  Bytes Finish() {
    // At least one stuffing bit is always written, so an already aligned writer gains a whole 0x7F
    // byte: a 0 and seven ones.
    Put(0, 1);
    while (n_ != 0) Put(1, 1);
    return out_;
  }

 private:
  void Flush() {
    out_.push_back(cur_);
    cur_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

void StartCode(Bytes* out, uint8_t code) { Append(out, {0, 0, 1, code}); }

// Only the low 16 bits are kept.
void PutBe16(Bytes* out, size_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void PutLe32(Bytes* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// 5-byte time stamp with the given 4-bit prefix and marker bits.
void PutTimestamp(Bytes* out, uint8_t prefix, uint64_t ts) {
  // The 33 bits split into 3, 15 and 15, each group followed by a 1 marker bit; prefix 2 with
  // 90000 gives 21 00 05 BF 21.
  out->push_back(static_cast<uint8_t>(prefix << 4 | ((ts >> 29) & 0x0E) | 1));
  out->push_back(static_cast<uint8_t>(ts >> 22));
  out->push_back(static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1));
  out->push_back(static_cast<uint8_t>(ts >> 7));
  out->push_back(static_cast<uint8_t>(((ts << 1) & 0xFE) | 1));
}

void Filler(Bytes* out, size_t size, uint8_t seed) {
  // Counts the bytes already in out, so size is the final total; values stay within 0x11–0xF0, so
  // no 00 00 01 start code can appear inside the filler.
  for (size_t i = 0; out->size() < size; ++i) {
    out->push_back(static_cast<uint8_t>(0x11 + (seed + i * 7) % 0xE0));
  }
}

}  // namespace

void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

Bytes Mpeg2Pack(uint64_t scr, int stuffing) {
  Bytes out;
  StartCode(&out, 0xBA);
  BitWriter b;
  b.Put(1, 2);
  b.Put(static_cast<uint32_t>(scr >> 30) & 7, 3);
  b.Put(1, 1);
  b.Put(static_cast<uint32_t>(scr >> 15) & 0x7FFF, 15);
  b.Put(1, 1);
  b.Put(static_cast<uint32_t>(scr) & 0x7FFF, 15);
  b.Put(1, 1);
  b.Put(0, 9);  // SCR extension
  b.Put(1, 1);
  b.Put(20000, 22);  // mux rate
  b.Put(3, 2);
  b.Put(0x1F, 5);  // reserved
  b.Put(static_cast<uint32_t>(stuffing), 3);
  // The fields add up to exactly 80 bits, so Finish appends a 0x7F stuffing byte and the resize to
  // 10 removes it, leaving a 14-byte header.
  Bytes fields = b.Finish();
  fields.resize(10);
  Append(&out, fields);
  for (int i = 0; i < stuffing; ++i) out.push_back(0xFF);
  return out;
}

Bytes Mpeg1Pack(uint64_t scr) {
  Bytes out;
  StartCode(&out, 0xBA);
  // 4 start-code bytes, 5 SCR bytes and 3 mux-rate bytes make the 12-byte MPEG-1 pack header.
  PutTimestamp(&out, 2, scr);
  Append(&out, {0x80, 0x1B, 0x83});  // mux rate with its marker bits
  return out;
}

Bytes SystemHeader() {
  Bytes body = {0x80, 0x1B, 0x83, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE6, 0xC0, 0xC0, 0x20};
  Bytes out;
  StartCode(&out, 0xBB);
  PutBe16(&out, body.size());
  Append(&out, body);
  return out;
}

// A packet of stream id: start code, length, PES header and payload.
Bytes Packet(uint8_t id, const Bytes& header, const Bytes& payload) {
  Bytes out;
  StartCode(&out, id);
  // The length counts the header and payload but not the 6 bytes of start code and length.
  PutBe16(&out, header.size() + payload.size());
  Append(&out, header);
  Append(&out, payload);
  return out;
}

Bytes Mpeg2Pes(uint8_t id, const Bytes& payload, PesOptions options) {
  // The second flags byte sets only the PTS flag, and the PTS written is always 90000.
  Bytes header = {0x81, static_cast<uint8_t>(options.pts ? 0x80 : 0x00)};
  Bytes fields;
  if (options.pts) PutTimestamp(&fields, 2, 90000);
  // The true header data length is 5 with a PTS and 0 without; the override changes only this
  // byte, while the PTS bytes are still written.
  header.push_back(static_cast<uint8_t>(
      options.headerLengthOverride >= 0 ? options.headerLengthOverride : static_cast<int>(fields.size())));
  Append(&header, fields);
  return Packet(id, header, payload);
}

Bytes Mpeg1Pes(uint8_t id, const Bytes& payload, int stuffing, int marker) {
  Bytes header(static_cast<size_t>(stuffing), 0xFF);
  Append(&header, {0x60, 0x2E});  // STD buffer scale and size
  // Marker values other than 2 and 3 give one byte; marker 0 gives 0x0F.
  if (marker == 2) {
    PutTimestamp(&header, 2, 3600);
  } else if (marker == 3) {
    PutTimestamp(&header, 3, 3600);
    PutTimestamp(&header, 1, 0);
  } else {
    header.push_back(static_cast<uint8_t>(marker << 4 | 0x0F));
  }
  return Packet(id, header, payload);
}

Bytes Padding(size_t total) {
  Bytes out;
  StartCode(&out, 0xBE);
  // The length excludes the 6-byte prefix: Padding(10) writes length 4 and four 0xFF bytes.
  PutBe16(&out, total - 6);
  out.resize(total, 0xFF);
  return out;
}

Bytes InfoBlock(const Info& info) {
  // Fields are little-endian at fixed offsets, and bytes not written stay zero; frame rate 25 is
  // stored as 25 << 3 = 200.
  Bytes out(64, 0);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(info.timestamp >> (8 * k));
  out[10] = static_cast<uint8_t>(info.frameRate << 3);
  out[11] = info.channel;
  // A name of 16 bytes or more fills the field with no terminator; longer names are cut.
  std::copy_n(info.name.begin(), std::min<size_t>(info.name.size(), 16), out.begin() + 12);
  out[28] = static_cast<uint8_t>(info.extra);
  out[29] = static_cast<uint8_t>(info.extra >> 8);
  return out;
}

Bytes DeviceUnit(const Bytes& frame, const Info* info, const uint32_t* lengthField) {
  Bytes out;
  StartCode(&out, 0xBF);
  // The length counts the frame only, not the 12-byte prefix or the 64-byte block after it;
  // lengthField lets a test write a length that does not match.
  PutLe32(&out, lengthField ? *lengthField : static_cast<uint32_t>(frame.size()));
  PutLe32(&out, 0);
  Append(&out, frame);
  if (info) Append(&out, InfoBlock(*info));
  return out;
}

Bytes VolFrame(uint32_t width, uint32_t height, size_t size) {
  Bytes out;
  StartCode(&out, 0xB0);
  out.push_back(0x08);  // profile and level
  StartCode(&out, 0xB5);
  out.push_back(0x09);  // visual object: no verid, video
  StartCode(&out, 0x00);
  // The object-layer fields that follow are written through BitWriter and then padded to a byte by
  // Finish before the VOP start code.
  StartCode(&out, 0x20);
  BitWriter b;
  b.Put(0, 1);       // random_accessible_vol
  b.Put(1, 8);       // simple object type
  b.Put(1, 1);       // is_object_layer_identifier
  b.Put(1, 4);       // verid
  b.Put(1, 3);       // priority
  b.Put(15, 4);      // extended pixel aspect ratio
  b.Put(12, 8);
  b.Put(11, 8);
  b.Put(1, 1);       // vol_control_parameters
  b.Put(1, 2);       // chroma 4:2:0
  b.Put(1, 1);       // low delay
  b.Put(1, 1);       // vbv_parameters
  b.Put(0x1234, 15); b.Put(1, 1); b.Put(0x55, 15); b.Put(1, 1); b.Put(0x777, 15); b.Put(1, 1);
  b.Put(5, 3); b.Put(0x333, 11); b.Put(1, 1); b.Put(0x4444, 15); b.Put(1, 1);
  b.Put(0, 2);       // rectangular
  b.Put(1, 1);
  b.Put(30000, 16);  // vop_time_increment_resolution
  b.Put(1, 1);
  b.Put(1, 1);       // fixed_vop_rate
  b.Put(1001, 15);   // fixed_vop_time_increment: 15 bits for 30000
  b.Put(1, 1);
  b.Put(width, 13);
  b.Put(1, 1);
  b.Put(height, 13);
  b.Put(1, 1);
  b.Put(0, 1);       // interlaced
  b.Put(1, 1);       // obmc_disable
  Append(&out, b.Finish());
  StartCode(&out, 0xB6);
  // The top two bits of this byte are 00, an I-VOP; PFrame's 0x50 has 01, a P-VOP.
  out.push_back(0x10);  // I-VOP
  // size is the total frame length including all headers, so a size below the header length adds
  // no filler.
  Filler(&out, size, 3);
  return out;
}

Bytes PFrame(size_t size, uint8_t seed) {
  Bytes out;
  StartCode(&out, 0xB6);
  out.push_back(0x50);  // P-VOP
  Filler(&out, size, seed);
  return out;
}

Bytes AudioFrame(uint8_t seed) {
  Bytes out = {0xFF, 0xF5, 0x48, 0xC4};
  // The 4-byte header counts toward the 288 bytes.
  Filler(&out, 288, seed);
  return out;
}

Bytes PackEs(uint8_t id, const Bytes& es, size_t chunk) {
  Bytes out;
  uint64_t scr = 0;
  // Payloads are chunk bytes, the last one shorter, and the SCR rises by 3600 per pack starting at
  // 3600: 2500 bytes with chunk 1000 give SCRs 3600, 7200 and 10800 and payloads of 1000, 1000 and
  // 500 bytes.
  for (size_t pos = 0; pos < es.size(); pos += chunk) {
    Append(&out, Mpeg2Pack(scr += 3600));
    size_t n = std::min(chunk, es.size() - pos);
    Append(&out, Mpeg2Pes(id, Bytes(es.begin() + static_cast<ptrdiff_t>(pos),
                                    es.begin() + static_cast<ptrdiff_t>(pos + n))));
  }
  return out;
}

}  // namespace qel::pstest
