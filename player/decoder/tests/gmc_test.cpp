// GMC S-VOPs built over an ffmpeg-made I-VOP: every macroblock not coded, so
// the whole picture is the global-motion prediction. Checked against ffmpeg's
// decode of the same stream and against hand cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "decoder_test_util.h"

namespace {

using namespace m4vtest;
using Warp = std::vector<std::pair<int, int>>;

constexpr int kW = 352, kH = 288, kMbs = (kW / 16) * (kH / 16);

// VOL (GMC with `points` warping points) + ffmpeg's user data (or
// `userData`) and I-VOP.
void WriteGmcStart(BitWriter& w, int points, int accuracy = 0, bool brightnessChange = false,
                   const char* userData = nullptr) {
    const auto base = ReadFile(CorpusDir() + "/gmc_base.m4v");
    VolParams vol;
    vol.spriteEnable = 2;
    vol.warpingPoints = points;
    vol.warpingAccuracy = accuracy;
    vol.brightnessChange = brightnessChange;
    WriteVol(w, vol);
    if (userData) {
        w.StartCode(0xB2);
        for (const char* p = userData; *p; ++p) w.Put(static_cast<uint8_t>(*p), 8);
    } else {
        w.Append(ExtractUnit(base, 0xB2));
    }
    w.Append(ExtractUnit(base, 0xB6));
}

// The start above + one all-not-coded S-VOP per warp, each with the
// brightness change factor `brightness` when it is not 0.
std::vector<uint8_t> MakeGmcStream(int points, int accuracy, const std::vector<Warp>& warps, int brightness = 0,
                                   const char* userData = nullptr) {
    BitWriter w;
    WriteGmcStart(w, points, accuracy, brightness != 0, userData);
    int t = 1;
    for (const Warp& warp : warps) {
        VopParams v;
        v.type = 3;
        v.increment = t++;
        v.warp = warp;
        v.brightness = brightness;
        WriteVopHeader(w, v);
        for (int i = 0; i < kMbs; ++i) w.PutBit(1);  // not_coded
        w.Stuff();
    }
    return w.Bytes();
}

// Decodes `stream` (kept as file `name`) with the decoder and with ffmpeg:
// `count` pictures each, every one at 48 dB luma and 45 dB chroma. ffmpeg's
// x86 GMC routine does not reproduce its own plain routine for affine warps;
// the plain routine is the reference.
void ExpectSameAsFfmpeg(const std::vector<uint8_t>& stream, const std::string& name, size_t count,
                        std::vector<Picture>* decoded = nullptr) {
    const std::string path = CorpusDir() + "/" + name + ".m4v";
    WriteFile(path, stream);
    const auto ref = FfmpegDecode(path, "-cpuflags 0");
    const size_t frameBytes = kW * kH * 3 / 2;
    ASSERT_EQ(ref.size(), frameBytes * count);
    const auto pics = DecodeStream(stream);
    ASSERT_EQ(pics.size(), count);
    for (size_t i = 0; i < pics.size(); ++i) {
        EXPECT_GE(LumaPsnr(pics[i].Y(), ref.data() + i * frameBytes, kW, kH), 48.0) << "frame " << i;
        EXPECT_GE(LumaPsnr(pics[i].U(), ref.data() + i * frameBytes + kW * kH, kW / 2, kH), 45.0)
            << "chroma of frame " << i;
    }
    if (decoded) *decoded = pics;
}

struct GmcCase {
    const char* name;
    int points;
    std::vector<Warp> warps;
};

class GmcAgainstFfmpeg : public ::testing::TestWithParam<std::tuple<GmcCase, int>> {};

// Every sprite_warping_accuracy: the warping points count half samples, the
// positions and the chroma translation of one point are rounded at the
// accuracy.
TEST_P(GmcAgainstFfmpeg, SameWarpedPictures) {
    const auto& [c, accuracy] = GetParam();
    ExpectSameAsFfmpeg(MakeGmcStream(c.points, accuracy, c.warps),
                       std::string("gmc_") + c.name + "_" + std::to_string(accuracy), c.warps.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Points, GmcAgainstFfmpeg,
    ::testing::Combine(
        ::testing::Values(GmcCase{"zero", 0, {{}, {}}},
                          GmcCase{"translation", 1, {{{2, 0}}, {{3, -5}}, {{-7, 4}}}},
                          GmcCase{"two", 2, {{{4, 2}, {6, -3}}, {{-3, 1}, {-9, 5}}}},
                          GmcCase{"three", 3, {{{2, -2}, {5, 3}, {-4, 7}}, {{0, 0}, {-6, 2}, {3, -8}}}}),
        ::testing::Values(0, 1, 2, 3)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
    });

// A brightness change factor is read with every S-VOP of a VOL that sets the
// flag and kept, but never applied: whatever the size of its code and its
// sign, the S-VOP parses to the end and the luma is the plain warp.
class GmcBrightness : public ::testing::TestWithParam<int> {};

TEST_P(GmcBrightness, IsReadButNotApplied) {
    const int factor = GetParam();
    const auto pics = DecodeStream(MakeGmcStream(1, 0, {{{2, 0}}, {{-2, 0}}}, factor));  // left, then back
    ASSERT_EQ(pics.size(), 3u);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(pics[1].Y()[y * kW + x], pics[0].Y()[y * kW + std::min(x + 1, kW - 1)]) << x << "," << y;
    // Chroma moves by half a sample: the mean of two neighbours.
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x + 1 < kW / 2; ++x) {
            const size_t i = static_cast<size_t>(y * kW / 2 + x);
            ASSERT_EQ(pics[1].U()[i], (pics[0].U()[i] + pics[0].U()[i + 1] + 1) >> 1) << "Cb " << x << "," << y;
            ASSERT_EQ(pics[1].V()[i], (pics[0].V()[i] + pics[0].V()[i + 1] + 1) >> 1) << "Cr " << x << "," << y;
        }
    // The second S-VOP's header was found after the first one's factor.
    for (int y = 0; y < kH; ++y)
        for (int x = 1; x < kW; ++x)
            ASSERT_EQ(pics[2].Y()[y * kW + x], pics[1].Y()[y * kW + x - 1]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Factors, GmcBrightness, ::testing::Values(-16, 1, 16, -17, 48, -112, 73, 113, 624, 625, 1648));

// S-VOP mixing GMC macroblocks (not coded, or coded with mcsel) with plain
// inter macroblocks whose vectors are predicted from the GMC neighbours'
// averaged vectors.
TEST(Gmc, MixedMacroblocksMatchFfmpeg) {
    BitWriter w;
    WriteGmcStart(w, 3);
    VopParams v;
    v.type = 3;
    v.increment = 1;
    v.fcode = 2;
    v.warp = {{6, -4}, {9, 5}, {-7, 11}};
    WriteVopHeader(w, v);
    for (int i = 0; i < kMbs; ++i) {
        switch (i % 3) {
            case 0:
                w.PutBit(1);  // not coded: GMC
                break;
            case 1:
                w.PutCode("0 1 1 11");  // inter with mcsel, no coefficients
                break;
            default:
                w.PutCode("0 1 0 11");  // inter without mcsel, no coefficients
                PutMotionCode(w, (i % 7) - 3);
                if ((i % 7) != 3) w.Put(static_cast<uint32_t>(i & 1), 1);  // f_code 2 residual
                PutMotionCode(w, 2 - (i % 5));
                if ((i % 5) != 2) w.Put(static_cast<uint32_t>((i >> 1) & 1), 1);
                break;
        }
    }
    w.Stuff();
    ExpectSameAsFfmpeg(w.Bytes(), "gmc_mixed", 2);
}

// The vector a GMC macroblock leaves for its neighbours' prediction is
// clamped to the f_code range: a translation of 40 samples either way at
// f_code 1 gives 31 and -32 half samples, which the next inter macroblock
// (vector difference 0) takes as its vector. (Accuracy 1: at accuracy 0
// ffmpeg's decoder takes one from every vector component of zero or less
// of a one-point warp.)
TEST(Gmc, VectorIsClampedToTheFcodeRange) {
    BitWriter w;
    WriteGmcStart(w, 1, 1);
    int t = 1;
    for (int du : {80, -80}) {
        VopParams v;
        v.type = 3;
        v.increment = t++;
        v.warp = {{du, 0}};
        WriteVopHeader(w, v);
        for (int i = 0; i < kMbs; ++i) {
            if (i % 2 == 0) w.PutBit(1);  // not coded: GMC
            else w.PutCode("0 1 0 11 1 1");  // inter without mcsel, no coefficients, vector difference 0
        }
        w.Stuff();
    }
    std::vector<Picture> pics;
    ExpectSameAsFfmpeg(w.Bytes(), "gmc_clamp", 3, &pics);
    ASSERT_EQ(pics.size(), 3u);
    // The inter macroblock next to the left one copies the reference 15.5
    // samples to its right (31 half samples), then 16 samples to its left.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* r = pics[0].Y() + y * kW + 16 + x + 15;
            ASSERT_EQ(pics[1].Y()[y * kW + 16 + x], (r[0] + r[1] + 1) >> 1) << x << "," << y;
            ASSERT_EQ(pics[2].Y()[y * kW + 16 + x], pics[1].Y()[y * kW + x]) << x << "," << y;
        }
}

// The devices' streams round the chroma translation of one warping point in
// half samples at every accuracy: (3, 0) at accuracy 1 moves chroma by half a
// sample (ISO/IEC 14496-2: three quarters).
TEST(Gmc, MarkedStreamRoundsChromaTranslationInHalfSamples) {
    const auto pics = DecodeStream(MakeGmcStream(1, 1, {{{3, 0}}}, 0, "XviD0050"));
    ASSERT_EQ(pics.size(), 2u);
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x + 1 < kW / 2; ++x) {
            const size_t i = static_cast<size_t>(y * kW / 2 + x);
            ASSERT_EQ(pics[1].U()[i], (pics[0].U()[i] + pics[0].U()[i + 1] + 1) >> 1) << "Cb " << x << "," << y;
        }
    const auto standard = DecodeStream(MakeGmcStream(1, 1, {{{3, 0}}}));
    ASSERT_EQ(standard.size(), 2u);
    EXPECT_TRUE(std::equal(standard[1].Y(), standard[1].U(), pics[1].Y()));
    EXPECT_FALSE(std::equal(standard[1].U(), standard[1].U() + kW * kH / 4, pics[1].U()));
}

TEST(Gmc, ZeroPointsAllNotCodedReproducesPastReference) {
    const auto pics = DecodeStream(MakeGmcStream(0, 0, {{}}));
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[1].yuv, pics[0].yuv);
}

TEST(Gmc, OnePointTwoHalfSamplesShiftsByOneSample) {
    const auto pics = DecodeStream(MakeGmcStream(1, 0, {{{2, 0}}}));
    ASSERT_EQ(pics.size(), 2u);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 1 < kW; ++x)
            ASSERT_EQ(pics[1].Y()[y * kW + x], pics[0].Y()[y * kW + x + 1]) << x << "," << y;
}

}  // namespace
