// qel-m4vdec: decodes an MPEG-4 Visual elementary stream through the decoder
// interface, prints the frame count and the decoding speed and, with
// --yuv FILE, writes the pictures as raw planar YUV 4:2:0 in display order.
// fps is by the wall clock, cpu-fps by the process's processor time.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "qel_decoder.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qel-m4vdec [--yuv FILE] [--repeat N] STREAM.m4v\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, yuvPath;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--yuv" && i + 1 < argc) yuvPath = argv[++i];
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] != '-' && input.empty()) input = a;
        else return Usage();
    }
    if (input.empty()) return Usage();
    std::ifstream in(input, std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "qel-m4vdec: cannot open %s\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> data(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    FILE* yuv = nullptr;
    if (!yuvPath.empty() && !(yuv = std::fopen(yuvPath.c_str(), "wb"))) {
        std::fprintf(stderr, "qel-m4vdec: cannot create %s\n", yuvPath.c_str());
        return 1;
    }

    // Output planes large enough for any picture the decoder accepts.
    constexpr int kMaxW = 1920, kMaxH = 1088;
    std::vector<uint8_t> planes(static_cast<size_t>(kMaxW) * kMaxH * 3 / 2);
    DECODE_OUTPUT out{};
    out.planeY = planes.data();
    out.planeU = planes.data() + kMaxW * kMaxH;
    out.planeV = out.planeU + kMaxW * kMaxH / 4;
    out.strideY = kMaxW;
    out.strideU = out.strideV = kMaxW / 2;

    long frames = 0;
    auto write = [&](const DECODE_OUTPUT& o) {
        ++frames;
        if (!yuv) return;
        for (int y = 0; y < o.height; ++y) std::fwrite(o.planeY + y * o.strideY, 1, o.width, yuv);
        for (int y = 0; y < o.height / 2; ++y) std::fwrite(o.planeU + y * o.strideU, 1, o.width / 2, yuv);
        for (int y = 0; y < o.height / 2; ++y) std::fwrite(o.planeV + y * o.strideV, 1, o.width / 2, yuv);
    };
    auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
    };
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
        CMpeg4Decoder* dec = DecoderCreate(kMaxW, kMaxH, nullptr, 0, 0, kMaxW, kMaxW / 2);
        if (!dec) {
            std::fprintf(stderr, "qel-m4vdec: cannot create the decoder\n");
            return 1;
        }
        size_t pos = 0;
        while (pos < data.size()) {
            const int left = static_cast<int>(std::min<size_t>(data.size() - pos, 1u << 30));
            const int used = DecoderDecode(dec, data.data() + pos, left, 0, 0, &out);
            if (out.ready) write(out);
            if (used <= 0) break;
            pos += static_cast<size_t>(used);
        }
        DecoderDecode(dec, nullptr, 0, 0, 0, &out);
        if (out.ready) write(out);
        DecoderDestroy(dec);
        if (r == 0 && yuv) {
            std::fclose(yuv);
            yuv = nullptr;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuNow() - cpuStart;
    std::printf("frames: %ld\nfps: %.1f\ncpu-fps: %.1f\n", frames, seconds > 0 ? frames / seconds : 0.0,
                cpu > 0 ? frames / cpu : 0.0);
    return 0;
}
