// A small program-stream writer for the demultiplexer tests: the packs, PES
// packets, device frame units and information blocks that ffmpeg's muxers do
// not make (one audio frame per PES, damaged lengths, MPEG-1 stuffing). It is
// written from the stream layouts, independently of the demultiplexer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qel::pstest {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* out, const Bytes& more);

// MPEG-2 pack header (14 bytes and stuffing) and MPEG-1 pack header (12 bytes).
Bytes Mpeg2Pack(uint64_t scr, int stuffing = 0);
Bytes Mpeg1Pack(uint64_t scr);
// A system header with one video and one audio stream bound.
Bytes SystemHeader();

struct PesOptions {
  bool pts = true;
  // When >= 0, written as the MPEG-2 header data length instead of the true one.
  int headerLengthOverride = -1;
};
// MPEG-2 PES packet of stream id carrying payload (at most 65535 - header bytes).
Bytes Mpeg2Pes(uint8_t id, const Bytes& payload, PesOptions options = {});
// MPEG-1 PES packet: stuffing 0xFF bytes, the STD buffer field, then a PTS
// (marker 2), PTS and DTS (marker 3) or the 0x0F byte (marker 0).
Bytes Mpeg1Pes(uint8_t id, const Bytes& payload, int stuffing, int marker);
// A padding packet (0xBE) of total length bytes (at least 6).
Bytes Padding(size_t total);

// The device's 64-byte information block.
struct Info {
  uint32_t timestamp = 0;
  uint8_t frameRate = 25;
  uint8_t channel = 0;
  std::string name;
  uint16_t extra = 0;
};
Bytes InfoBlock(const Info& info);
// A device frame unit: 00 00 01 BF, the payload length (little-endian, or
// lengthField when it is given), 4 zero bytes, the frame, and the information
// block when info is given.
Bytes DeviceUnit(const Bytes& frame, const Info* info, const uint32_t* lengthField = nullptr);

// An MPEG-4 frame that starts with a rectangular video object layer of the
// given size (after a visual object sequence and object header) and goes on
// with a VOP start code and filler bytes up to about size bytes.
Bytes VolFrame(uint32_t width, uint32_t height, size_t size);
// A predicted frame: a VOP start code and filler bytes (no zero pairs).
Bytes PFrame(size_t size, uint8_t seed);
// One 288-byte Layer II frame header (16 kHz mono 32 kbit/s) and filler.
Bytes AudioFrame(uint8_t seed);

// Wraps an elementary stream into MPEG-2 PES packets of at most chunk payload
// bytes, with a pack header before every packet.
Bytes PackEs(uint8_t id, const Bytes& es, size_t chunk);

}  // namespace qel::pstest
