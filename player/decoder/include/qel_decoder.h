// MPEG-4 Visual (ISO/IEC 14496-2) video decoder: create / decode / destroy.
//
// The decoder turns the bytes of one video frame per call into YV12 pictures
// in display order and copies each finished picture into the caller's planes.
#pragma once

#include <cstddef>
#include <cstdint>

// The picture record that the decoder fills on every call (nine 32-bit
// fields; the caller zero-fills it once and sets the plane fields).
struct DECODE_OUTPUT {
    int32_t width;         // written: width of the picture copied out
    int32_t height;        // written: height of the picture copied out
    int32_t ready;         // written: 1 when this call copied a picture, else 0
    uint8_t* planeY;       // caller: luma destination
    uint8_t* planeV;       // caller: first chroma plane, receives Cr (V)
    uint8_t* planeU;       // caller: second chroma plane, receives Cb (U)
    int32_t strideY;       // caller: bytes between luma rows
    int32_t strideV;       // caller: bytes between rows of the first chroma plane
    int32_t strideU;       // caller: bytes between rows of the second chroma plane
};

// Flag of DecoderDecode: copy the last output picture out again (data and
// length are ignored).
constexpr unsigned DECODE_REPEAT = 0x20;

// Flag of DecoderDecode: hand the picture out where the decoder keeps it
// instead of copying it. out's plane and stride fields are then overwritten
// with the decoder's own picture (Cr and Cb rows share the luma stride), valid
// until the next call that gives a picture or whose bytes hold a VOL header;
// other calls leave it in place, and so does DecoderDestroy when the pictures
// live in caller-owned picture memory. Bytes that
// hold a VOL header may lay the pictures out anew: for them the picture is
// copied into the caller's planes as without the flag.
constexpr unsigned DECODE_IN_PLACE = 0x40;

// Size that a caller-owned picture memory must have: the decoder lays its
// pictures into it and refuses a stream whose pictures do not fit.
constexpr size_t DECODER_PICTURE_MEMORY_SIZE = 4u * 1024u * 1024u;

class CMpeg4Decoder;

// Creates a decoder. width and height give the size of the caller's output
// planes: a stream whose pictures are larger is refused (0 lifts the limit,
// the caller then guarantees planes large enough for any stream).
// pictureMemory, when not null, is DECODER_PICTURE_MEMORY_SIZE bytes that the
// decoder uses for its pictures instead of allocating them. The plane offsets
// and strides are accepted for compatibility and not used: every
// DecoderDecode call names its planes in DECODE_OUTPUT.
// Returns null when the decoder cannot be allocated.
CMpeg4Decoder* DecoderCreate(int width, int height, uint8_t* pictureMemory, int offsetPlane1,
                             int offsetPlane2, int lumaStride, int chromaStride);

// Decodes one frame's bytes. Returns the number of bytes consumed: up to the
// end of the first VOP that ended a picture, length when none did, 0 when a
// VOL header was refused. out->ready tells whether a picture was copied.
int DecoderDecode(CMpeg4Decoder* dec, const uint8_t* data, int length, int reserved,
                  unsigned flags, DECODE_OUTPUT* out);

// True when decoding these bytes leaves the pictures the decoder handed out in
// place: they hold no VOL header, the only unit that lays the pictures out anew.
bool DecoderKeepsPictures(const uint8_t* data, int length);

// Destroys the decoder. Call DecoderDecode with length 0 first to take the
// last reference picture of a stream.
void DecoderDestroy(CMpeg4Decoder* dec);

// Diagnostics of the decoder about the streams it reads (unexpected start
// codes, unsupported tools, refused headers) go to a sink that its host
// installs, with a debug level (1 severe error, 2 error, 3 warning); without a
// sink they are dropped. The decoder itself never writes to stdout or stderr.
using DecoderMessageSink = void (*)(int level, const char* text);
void DecoderSetMessageSink(DecoderMessageSink sink);
