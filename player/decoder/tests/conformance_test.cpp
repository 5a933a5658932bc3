// Streams made with ffmpeg's MPEG-4 encoder, decoded by the decoder and by
// ffmpeg's MPEG-4 decoder: same frame count and order, luma PSNR >= 48 dB on
// every frame.
#include <gtest/gtest.h>

#include "decoder_test_util.h"

namespace {

using namespace m4vtest;

struct Case {
    const char* name;
    int width;
    int height;
    // Interlaced with B-VOPs: ffmpeg's decoder takes the co-located field
    // vectors of field direct mode as zero, where the decoder scales them as
    // ISO/IEC 14496-2 says, and ffmpeg's encoder agrees with neither. A
    // picture that differs from ffmpeg's must then be as close to the
    // encoder's source as ffmpeg's picture is, within 1 dB.
    bool fieldDirect = false;
};

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, MatchesFfmpegDecode) {
    const Case& c = GetParam();
    const auto stream = ReadFile(CorpusDir() + "/" + c.name + ".m4v");
    const auto ref = ReadFile(CorpusDir() + "/" + c.name + ".yuv");
    const auto source = c.fieldDirect ? ReadFile(CorpusDir() + "/" + c.name + ".src.yuv") : std::vector<uint8_t>{};
    ASSERT_FALSE(stream.empty());
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(ref.size() % frameBytes, 0u);
    if (c.fieldDirect) {
        ASSERT_EQ(source.size(), ref.size());
    }
    const auto pics = DecodeStream(stream);
    ASSERT_EQ(pics.size(), ref.size() / frameBytes);
    for (size_t i = 0; i < pics.size(); ++i) {
        ASSERT_EQ(pics[i].width, c.width);
        ASSERT_EQ(pics[i].height, c.height);
        const uint8_t* expected = ref.data() + i * frameBytes;
        const double psnr = LumaPsnr(pics[i].Y(), expected, c.width, c.height);
        if (c.fieldDirect && psnr < 48.0) {
            const uint8_t* original = source.data() + i * frameBytes;
            EXPECT_GE(LumaPsnr(pics[i].Y(), original, c.width, c.height),
                      LumaPsnr(expected, original, c.width, c.height) - 1.0)
                << "frame " << i;
            EXPECT_GE(psnr, 30.0) << "frame " << i;
            continue;
        }
        EXPECT_GE(psnr, 48.0) << "frame " << i;
        const double chroma = LumaPsnr(pics[i].U(), expected + c.width * c.height, c.width / 2, c.height);
        EXPECT_GE(chroma, 45.0) << "chroma of frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(FfmpegStreams, Conformance,
                         ::testing::Values(Case{"sp_cif", 352, 288}, Case{"sp_d1", 704, 576},
                                           Case{"intra_mandel", 352, 288}, Case{"bframes_cif", 352, 288},
                                           Case{"bframes_seconds", 352, 288},
                                           Case{"asp_cif", 352, 288}, Case{"asp_d1", 704, 576},
                                           Case{"asp_mandel", 352, 288}, Case{"matrix_cif", 352, 288},
                                           Case{"interlaced_d1", 704, 576}, Case{"packets_cif", 352, 288},
                                           Case{"packets_d1", 704, 576}),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams cut into video packets by ffmpeg's multi-threaded encoder or by
// its packet size.
INSTANTIATE_TEST_SUITE_P(Packets, Conformance,
                         ::testing::Values(Case{"pk_sp_cif", 352, 288}, Case{"pk_sp_mandel_d1", 704, 576},
                                           Case{"pk_sp_ps_life", 352, 288}, Case{"pk_bf_life", 352, 288},
                                           Case{"pk_bf_ps_d1", 704, 576}, Case{"pk_qpel_mandel", 352, 288},
                                           Case{"pk_qpel_bf_ps_cif", 352, 288},
                                           Case{"pk_qpel_mv4_d1", 704, 576},
                                           Case{"pk_mv4_ps_life", 352, 288},
                                           Case{"pk_il_bf_d1", 704, 576, true},
                                           Case{"pk_il_bf_mandel", 352, 288, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every user-data unit replaced by `text`.
std::vector<uint8_t> WithUserData(const std::vector<uint8_t>& s, const std::string& text) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < s.size()) {
        if (i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB2) {
            out.insert(out.end(), {0, 0, 1, 0xB2});
            out.insert(out.end(), text.begin(), text.end());
            i += 4;
            while (i + 2 < s.size() && !(s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)) ++i;
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Coding types of the VOPs in display order (B-VOPs before the reference
// that precedes them in the stream).
std::vector<int> DisplayTypes(const std::vector<uint8_t>& s) {
    std::vector<int> order;
    int pending = -1;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1 || s[i + 3] != 0xB6) continue;
        const int type = s[i + 4] >> 6;
        if (type == 2) {
            order.push_back(type);
            continue;
        }
        if (pending >= 0) order.push_back(pending);
        pending = type;
    }
    if (pending >= 0) order.push_back(pending);
    return order;
}

// The devices' streams (user data beginning with the marker bytes) keep
// direct mode in frame form over field-predicted co-located macroblocks:
// only B-VOPs change, and some do.
TEST(DeviceConventions, MarkedStreamTakesFrameFormDirectMode) {
    const auto stream = ReadFile(CorpusDir() + "/pk_il_bf_d1.m4v");
    const auto marked = WithUserData(stream, "XviD0050");
    ASSERT_NE(marked, stream);
    const auto plain = DecodeStream(stream);
    const auto device = DecodeStream(marked);
    const auto types = DisplayTypes(stream);
    ASSERT_EQ(plain.size(), types.size());
    ASSERT_EQ(device.size(), types.size());
    int differing = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        if (plain[i].yuv == device[i].yuv) continue;
        ++differing;
        EXPECT_EQ(types[i], 2) << "picture " << i;
    }
    EXPECT_GT(differing, 0);
}

}  // namespace
