// Helpers shared by the decoder tests: decoding whole streams through the
// public interface, reference decodes with ffmpeg, picture comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qel_decoder.h"
#include "stream_writer.h"

namespace m4vtest {

inline std::string CorpusDir() { return M4V_CORPUS_DIR; }

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> yuv;  // planar 4:2:0: Y, then U, then V
    const uint8_t* Y() const { return yuv.data(); }
    const uint8_t* U() const { return yuv.data() + width * height; }
    const uint8_t* V() const { return U() + width * height / 4; }
};

// Feeds the stream a VOP at a time (the consumed count decides the next
// start), then flushes with length 0. Returns the pictures in output order.
inline std::vector<Picture> DecodeStream(const std::vector<uint8_t>& data, int maxW = 704, int maxH = 576) {
    std::vector<Picture> pics;
    std::vector<uint8_t> planes(static_cast<size_t>(maxW) * maxH * 3 / 2);
    DECODE_OUTPUT out{};
    out.planeY = planes.data();
    out.planeU = planes.data() + maxW * maxH;
    out.planeV = out.planeU + maxW * maxH / 4;
    out.strideY = maxW;
    out.strideU = out.strideV = maxW / 2;
    auto take = [&] {
        if (!out.ready) return;
        Picture p;
        p.width = out.width;
        p.height = out.height;
        for (int y = 0; y < p.height; ++y)
            p.yuv.insert(p.yuv.end(), out.planeY + y * out.strideY, out.planeY + y * out.strideY + p.width);
        for (int y = 0; y < p.height / 2; ++y)
            p.yuv.insert(p.yuv.end(), out.planeU + y * out.strideU, out.planeU + y * out.strideU + p.width / 2);
        for (int y = 0; y < p.height / 2; ++y)
            p.yuv.insert(p.yuv.end(), out.planeV + y * out.strideV, out.planeV + y * out.strideV + p.width / 2);
        pics.push_back(std::move(p));
    };
    CMpeg4Decoder* dec = DecoderCreate(maxW, maxH, nullptr, 0, 0, maxW, maxW / 2);
    size_t pos = 0;
    while (pos < data.size()) {
        const int used = DecoderDecode(dec, data.data() + pos, static_cast<int>(data.size() - pos), 0, 0, &out);
        take();
        if (used <= 0) break;
        pos += static_cast<size_t>(used);
    }
    DecoderDecode(dec, nullptr, 0, 0, 0, &out);
    take();
    DecoderDestroy(dec);
    return pics;
}

inline double LumaPsnr(const uint8_t* a, const uint8_t* b, int w, int h) {
    double se = 0;
    for (int i = 0; i < w * h; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * w * h / se);
}

// Decodes the stream file at `path` with ffmpeg's MPEG-4 decoder; `options`
// go before the input (for example "-cpuflags 0" for ffmpeg's plain routines).
inline std::vector<uint8_t> FfmpegDecode(const std::string& path, const std::string& options = "") {
    const std::string yuv = path + ".ref.yuv";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + options + " -f m4v -c:v mpeg4 -i '" + path +
                            "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadFile(yuv);
}

}  // namespace m4vtest
