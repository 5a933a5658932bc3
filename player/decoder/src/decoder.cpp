// The decoder object behind DecoderCreate / DecoderDecode / DecoderDestroy.
#include <algorithm>
#include <cstring>
#include <new>

#include "core.h"
#include "qel_decoder.h"

using qel::m4v::CMpeg4DecoderCore;
using qel::m4v::DECODED_PICTURE;
using qel::m4v::DQX_EXCEPTION;

// Abstract decoder: slot 0 the destructor, slots 1 to 11 the operations.
class CDecoderBase {
public:
    virtual ~CDecoderBase() = default;
    virtual int Decode(const uint8_t* data, int length, int* quantiserOut, int* markerOut) = 0;
    virtual int DecodeAlternate(const uint8_t* data, int length) = 0;
    virtual int GetFrameCount() = 0;
    virtual int IsPictureReady() = 0;
    virtual void TakePicture(DECODED_PICTURE* out) = 0;
    virtual uint8_t* SwapUserData(uint8_t* memory) = 0;
    virtual int SetCpuMode(int mode) = 0;
    virtual int Forward(int value) = 0;
    virtual void SetDebugLevel(int level) = 0;
    virtual int GetPictureLayout() = 0;
    virtual int Reserved() = 0;
};

class CMpeg4Decoder final : public CDecoderBase {
public:
    // width and height bound the pictures the caller's planes can take; the
    // picture memory, when given, holds the decoder's pictures.
    CMpeg4Decoder(int width, int height, uint8_t* memory) : core_(memory, width, height) {}

    int Decode(const uint8_t* data, int length, int* quantiserOut, int* markerOut) override {
        int marker = marker_;
        const int r = core_.Decode(data, length, quantiserOut, &marker);
        marker_ = marker;
        if (markerOut) *markerOut = marker;
        return r;
    }
    int DecodeAlternate(const uint8_t*, int) override { return 0; }
    int GetFrameCount() override { return core_.FrameCount(); }
    int IsPictureReady() override { return core_.PictureReady() ? 1 : 0; }
    void TakePicture(DECODED_PICTURE* out) override { core_.TakePicture(out); }
    uint8_t* SwapUserData(uint8_t* memory) override { return core_.SwapUserData(memory); }
    int SetCpuMode(int mode) override { return core_.SetCpuMode(mode); }
    int Forward(int) override { return 0; }
    void SetDebugLevel(int level) override { core_.SetDebugLevel(level); }
    int GetPictureLayout() override { return 0; }
    int Reserved() override { return 0; }

private:
    int marker_ = 0;  // the stream's filter marker as last reported by the core
    CMpeg4DecoderCore core_;
};

namespace {

void CopyPlane(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
                    static_cast<size_t>(width));
}

// Hands the waiting picture out: copied into the caller's planes, or in
// place, naming the decoder's own planes.
void TakeOut(CMpeg4Decoder* dec, DECODE_OUTPUT* out, bool inPlace) {
    DECODED_PICTURE pic;
    dec->TakePicture(&pic);
    if (!pic.Y) return;
    out->width = pic.width;
    out->height = pic.height;
    out->ready = 1;
    if (inPlace) {
        out->planeY = pic.Y;
        out->planeV = pic.V;
        out->planeU = pic.U;
        out->strideY = out->strideV = out->strideU = pic.stride;
        return;
    }
    if (out->planeY) CopyPlane(out->planeY, out->strideY, pic.Y, pic.stride, pic.width, pic.height);
    if (out->planeV) CopyPlane(out->planeV, out->strideV, pic.V, pic.stride, pic.width / 2, pic.height / 2);
    if (out->planeU) CopyPlane(out->planeU, out->strideU, pic.U, pic.stride, pic.width / 2, pic.height / 2);
}

}  // namespace

// The plane offsets and strides describe the caller's planes, which every
// DecoderDecode call names again in its DECODE_OUTPUT; they are not kept.
CMpeg4Decoder* DecoderCreate(int width, int height, uint8_t* pictureMemory, int /*offsetPlane1*/,
                             int /*offsetPlane2*/, int /*lumaStride*/, int /*chromaStride*/) {
    try {
        return new (std::nothrow) CMpeg4Decoder(width, height, pictureMemory);
    } catch (const DQX_EXCEPTION&) {
        return nullptr;
    }
}

int DecoderDecode(CMpeg4Decoder* dec, const uint8_t* data, int length, int /*reserved*/, unsigned flags,
                  DECODE_OUTPUT* out) {
    if (!dec || !out) return 0;
    out->ready = 0;
    try {
        if (flags & DECODE_REPEAT) {
            dec->Decode(nullptr, -1, nullptr, nullptr);
            if (dec->IsPictureReady()) TakeOut(dec, out, false);
            return 0;
        }
        if (length < 0) return 0;
        const bool inPlace = (flags & DECODE_IN_PLACE) && DecoderKeepsPictures(data, length);
        int consumed = dec->Decode(data, length, nullptr, nullptr);
        if (dec->IsPictureReady()) {
            TakeOut(dec, out, inPlace);
            // A VOL of a new picture size gave back the last picture of the
            // old size and consumed nothing; now that the picture is out, the
            // same data lays out the new size and decodes its VOP, so the
            // caller's frame is not lost.
            if (consumed == 0) consumed = dec->Decode(data, length, nullptr, nullptr);
        }
        return consumed;
    } catch (const DQX_EXCEPTION&) {
        return 0;
    }
}

bool DecoderKeepsPictures(const uint8_t* data, int length) {
    if (!data || length <= 0) return true;
    const size_t n = static_cast<size_t>(length);
    for (size_t at = qel::m4v::NextStartCode(data, 0, n); at + 3 < n;
         at = qel::m4v::NextStartCode(data, at + 3, n)) {
        if ((data[at + 3] & 0xF0) == 0x20) return false;  // video_object_layer_start_code 20..2F
    }
    return true;
}

void DecoderDestroy(CMpeg4Decoder* dec) { delete dec; }
