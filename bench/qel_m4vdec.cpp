// qel-m4vdec: decodes an MPEG-4 Visual elementary stream through the decoder
// interface the way the player does, one frame (the headers before a VOP and
// the VOP) per call, prints how many VOPs it fed and how many pictures came
// out with the decoding speed and, with --yuv FILE, writes the pictures as
// raw planar YUV 4:2:0 in display order. fps is by the wall clock, cpu-fps
// by the process's processor time.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "qel_decoder.h"

namespace {

constexpr const char* kUsage =
    "usage: qel-m4vdec [--yuv FILE] [--repeat N] STREAM.m4v\n"
    "  --yuv FILE   write the pictures as planar YUV 4:2:0 in display order\n"
    "  --repeat N   decode the stream N times (1 to 1000000) for timing\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A whole decimal number in [low, high], or false.
bool ParseCount(const char* text, long low, long high, long* value) {
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, *value);
    return ec == std::errc() && p == end && p != text && *value >= low && *value <= high;
}

// Ends of the frames of a stream: each frame runs up to the start code that
// follows its VOP. Bytes after the last VOP make no frame of their own.
std::vector<size_t> SplitFrames(const std::vector<uint8_t>& s) {
    std::vector<size_t> ends;
    bool vop = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        if (vop) ends.push_back(i);
        vop = s[i + 3] == 0xB6;
        i += 3;
    }
    if (vop) ends.push_back(s.size());
    return ends;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, yuvPath;
    long repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--yuv" && i + 1 < argc) {
            yuvPath = argv[++i];
        } else if (a == "--repeat" && i + 1 < argc) {
            if (!ParseCount(argv[++i], 1, 1000000, &repeat)) {
                std::fprintf(stderr, "qel-m4vdec: --repeat takes a number from 1 to 1000000, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            return Usage();
        }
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
    const std::vector<size_t> frameEnds = SplitFrames(data);
    if (frameEnds.empty()) {
        std::fprintf(stderr, "qel-m4vdec: %s holds no VOP\n", input.c_str());
        return 1;
    }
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

    long pictures = 0;
    auto take = [&](const DECODE_OUTPUT& o) {
        if (!o.ready) return;
        ++pictures;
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
    for (long r = 0; r < repeat; ++r) {
        CMpeg4Decoder* dec = DecoderCreate(kMaxW, kMaxH, nullptr, 0, 0, kMaxW, kMaxW / 2);
        if (!dec) {
            std::fprintf(stderr, "qel-m4vdec: cannot create the decoder\n");
            return 1;
        }
        size_t pos = 0;
        for (size_t end : frameEnds) {
            DecoderDecode(dec, data.data() + pos, static_cast<int>(std::min<size_t>(end - pos, 1u << 30)), 0, 0,
                          &out);
            take(out);
            pos = end;
        }
        DecoderDecode(dec, nullptr, 0, 0, 0, &out);
        take(out);
        DecoderDestroy(dec);
        if (r == 0 && yuv) {
            std::fclose(yuv);
            yuv = nullptr;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuNow() - cpuStart;
    std::printf("vops: %ld\npictures: %ld\nfps: %.1f\ncpu-fps: %.1f\n", static_cast<long>(frameEnds.size()) * repeat,
                pictures, seconds > 0 ? pictures / seconds : 0.0, cpu > 0 ? pictures / cpu : 0.0);
    return 0;
}
