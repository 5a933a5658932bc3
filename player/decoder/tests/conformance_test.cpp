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
};

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, MatchesFfmpegDecode) {
    const Case& c = GetParam();
    const auto stream = ReadFile(CorpusDir() + "/" + c.name + ".m4v");
    const auto ref = ReadFile(CorpusDir() + "/" + c.name + ".yuv");
    ASSERT_FALSE(stream.empty());
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(ref.size() % frameBytes, 0u);
    const auto pics = DecodeStream(stream);
    ASSERT_EQ(pics.size(), ref.size() / frameBytes);
    for (size_t i = 0; i < pics.size(); ++i) {
        ASSERT_EQ(pics[i].width, c.width);
        ASSERT_EQ(pics[i].height, c.height);
        const double psnr = LumaPsnr(pics[i].Y(), ref.data() + i * frameBytes, c.width, c.height);
        EXPECT_GE(psnr, 48.0) << "frame " << i;
        const double chroma = LumaPsnr(pics[i].U(), ref.data() + i * frameBytes + c.width * c.height,
                                       c.width / 2, c.height);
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

}  // namespace
