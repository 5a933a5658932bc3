// libFuzzer target: any bytes as an MPEG-4 elementary stream, fed the way the
// player feeds it (a VOP per call by the consumed count), with picture
// repeats and the final flush.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> planes(704 * 576 * 3 / 2);
    DECODE_OUTPUT out{};
    out.planeY = planes.data();
    out.planeV = planes.data() + 405504;
    out.planeU = planes.data() + 506880;
    out.strideY = 704;
    out.strideU = out.strideV = 352;
    CMpeg4Decoder* dec = DecoderCreate(704, 576, nullptr, 405504, 506880, 704, 352);
    if (!dec) return 0;
    size_t pos = 0;
    int calls = 0;
    while (pos < size && calls++ < 4096) {
        const int used = DecoderDecode(dec, data + pos, static_cast<int>(size - pos), 0, 0, &out);
        if ((calls & 7) == 0) DecoderDecode(dec, nullptr, 0, 0, DECODE_REPEAT, &out);
        if (used <= 0) break;
        pos += static_cast<size_t>(used);
    }
    DecoderDecode(dec, nullptr, 0, 0, 0, &out);
    DecoderDecode(dec, nullptr, 0, 0, DECODE_REPEAT, &out);
    DecoderDestroy(dec);
    return 0;
}
