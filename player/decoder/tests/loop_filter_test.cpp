// In-loop deblocking filter: hand cases on the frame pass, the marker test of
// the user data, and whole marked streams against a scalar model of the
// filter written from its formulas.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "core.h"
#include "decoder_test_util.h"

namespace {

using namespace m4vtest;
using qel::m4v::FilterSide;

// ---------------------------------------------------------------------------
// Hand cases: two macroblocks side by side, flat left and right halves.

struct EdgeCase {
    const char* name;
    FilterSide right;  // side data of the right macroblock
    int left, rightValue;
    std::array<int, 8> expected;  // samples 12 to 19 of every row after filtering
};

class FramePass : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FramePass, FiltersTheMacroblockBoundary) {
    const EdgeCase& c = GetParam();
    qel::m4v::InstallLoopFilterSlots();
    constexpr int kStride = 64;
    std::vector<uint8_t> pic(static_cast<size_t>(kStride) * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < kStride; ++x) pic[y * kStride + x] = static_cast<uint8_t>(x < 16 ? c.left : c.rightValue);
    const FilterSide side[2] = {FilterSide{5, 0, 0, 0, 0}, c.right};
    qel::m4v::LoopFilterPlane(pic.data(), 32, 16, kStride, side, 2);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int want = x < 12 ? c.left : x >= 20 ? c.rightValue : c.expected[static_cast<size_t>(x - 12)];
            ASSERT_EQ(pic[y * kStride + x], want) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePass,
    ::testing::Values(
        // QP 31, intra with coded blocks: strength 4, the strong filter.
        EdgeCase{"StrongIntra", {31, 0, 0, 3, 1}, 100, 110, {100, 101, 103, 104, 106, 108, 109, 110}},
        // The same macroblock as intra with dquant: strength 2, tc0 25.
        EdgeCase{"IntraWithDquant", {31, 0, 0, 4, 1}, 100, 110, {100, 100, 102, 104, 106, 107, 110, 110}},
        // Not coded, zero vector, QP 5: strength 1 on the boundary, tc0 0.
        EdgeCase{"NotCodedTcZero", {5, 0, 0, 6, 0}, 100, 103, {100, 100, 100, 101, 102, 103, 103, 103}},
        // A vector longer than 2: strength 2 with QP 10, tc0 4.
        EdgeCase{"MovingInter", {10, 3, 0, 0, 0}, 100, 110, {100, 100, 102, 104, 106, 107, 110, 110}},
        // A step at least alpha high is an edge of the picture, left alone.
        EdgeCase{"StepAboveAlpha", {5, 0, 0, 3, 0}, 100, 200, {100, 100, 100, 100, 200, 200, 200, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

// The vector filters the frame pass uses give the samples of the plain ones
// in the filter slots, on random lines near and far from filtering, across
// vertical and horizontal edges.
struct VectorCase {
    const char* name;
    bool strong;
    bool vertical;
};

class VectorFilter : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorFilter, MatchesPlainForm) {
    const VectorCase& c = GetParam();
    qel::m4v::InstallLoopFilterSlots();
    const auto& slots = qel::m4v::g_loopFilterSlots;
    std::mt19937 rng(7);
    constexpr int kStride = 32;
    for (int round = 0; round < 3000; ++round) {
        const int qp = 1 + static_cast<int>(rng() % 31);
        const int strength = c.strong ? 4 : 1 + static_cast<int>(rng() % 3);
        const int alpha = 8 * qp, beta = qp + 5, tc0 = std::max(0, qp + 2 * strength - 10);
        const int base = static_cast<int>(rng() % 256), spread = 1 + static_cast<int>(rng() % 64);
        std::vector<uint8_t> a(kStride * 16);
        for (auto& v : a) v = static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % spread) - spread / 2, 0, 255));
        std::vector<uint8_t> b = a;
        uint8_t* qa = c.vertical ? a.data() + 8 : a.data() + 8 * kStride + 4;
        uint8_t* qb = qa - a.data() + b.data();
        if (c.strong && c.vertical) {
            qel::m4v::StrongVertical16(qa, kStride, alpha, beta, tc0);
            slots.strongVertical(qb, 1, kStride, 16, alpha, beta, tc0);
        } else if (c.strong) {
            qel::m4v::StrongHorizontal16(qa, kStride, alpha, beta, tc0);
            slots.strongHorizontal(qb, kStride, 1, 16, alpha, beta, tc0);
        } else if (c.vertical) {
            qel::m4v::NormalVertical16(qa, kStride, alpha, beta, tc0);
            slots.normalVertical(qb, 1, kStride, 16, alpha, beta, tc0);
        } else {
            qel::m4v::NormalHorizontal8(qa, kStride, alpha, beta, tc0);
            slots.normalHorizontal(qb, kStride, 1, 8, alpha, beta, tc0);
        }
        ASSERT_EQ(a, b) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, VectorFilter,
                         ::testing::Values(VectorCase{"NormalVertical", false, true},
                                           VectorCase{"NormalHorizontal", false, false},
                                           VectorCase{"StrongVertical", true, true},
                                           VectorCase{"StrongHorizontal", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The filter marker of the user data.

struct MarkerCase {
    const char* text;
    int marker;
};

class UserDataMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(UserDataMarker, DecidesTheFilter) {
    qel::m4v::CMpeg4DecoderCore core(nullptr, 0, 0);
    BitWriter w;
    w.StartCode(0xB2);
    for (const char* p = GetParam().text; *p; ++p) w.Put(static_cast<uint8_t>(*p), 8);
    w.StartCode(0xB1);  // the next start code ends the user data
    const auto bytes = w.Bytes();
    int quant = 0, marker = -1;
    core.Decode(bytes.data(), static_cast<int>(bytes.size()), &quant, &marker);
    EXPECT_EQ(marker, GetParam().marker);
    EXPECT_EQ(core.FilterMarker(), GetParam().marker);
}

INSTANTIATE_TEST_SUITE_P(Texts, UserDataMarker,
                         ::testing::Values(MarkerCase{"XviD0046D", 1}, MarkerCase{"XviD0046", 0},
                                           MarkerCase{"Xvid0046D", 0}, MarkerCase{"XviD", 1},
                                           MarkerCase{"Lavc59.37.100", 0}));

TEST(UserDataMarkerSequence, LaterBlockWithoutMarkerSwitchesFilterOff) {
    qel::m4v::CMpeg4DecoderCore core(nullptr, 0, 0);
    BitWriter w;
    w.StartCode(0xB2);
    for (char ch : std::string("XviD1234D")) w.Put(static_cast<uint8_t>(ch), 8);
    w.StartCode(0xB2);
    for (char ch : std::string("other")) w.Put(static_cast<uint8_t>(ch), 8);
    w.StartCode(0xB1);
    const auto bytes = w.Bytes();
    int marker = -1;
    core.Decode(bytes.data(), static_cast<int>(bytes.size()), nullptr, &marker);
    EXPECT_EQ(marker, 0);
}

// ---------------------------------------------------------------------------
// Marked streams against the model.

constexpr int kW = 176, kH = 144, kCols = kW / 16, kRows = kH / 16;

int GentleLevel(int mx, int my, int n) { return 100 + 2 * ((mx * 3 + my * 5 + n * 7) % 11); }

std::vector<uint8_t> MakeStream(bool marked) {
    BitWriter w;
    VolParams vol;
    vol.width = kW;
    vol.height = kH;
    WriteVol(w, vol);
    w.StartCode(0xB2);
    for (char ch : std::string(marked ? "XviD0050D" : "plain")) w.Put(static_cast<uint8_t>(ch), 8);
    WriteIntraAndPHeader(w, kCols, kRows, GentleLevel);
    for (int k = 0; k < kCols * kRows; ++k) w.PutBit(1);
    w.Stuff();
    return w.Bytes();
}

// Scalar model of the filter over a luma plane with uniform side data.
struct ModelSide {
    int qp, type, cbp;
};

void ModelLine(uint8_t* s, int step, int strength, int qp) {
    const int alpha = 8 * qp, beta = qp + 5;
    const int tc0 = std::max(0, qp + 2 * strength - 10);
    auto P = [&](int i) -> uint8_t& { return s[-(i + 1) * step]; };
    auto Q = [&](int i) -> uint8_t& { return s[i * step]; };
    const int p0 = P(0), p1 = P(1), p2 = P(2), p3 = P(3), q0 = Q(0), q1 = Q(1), q2 = Q(2), q3 = Q(3);
    if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (strength == 4) {
        const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
        if (small && ap) {
            P(0) = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            P(1) = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
            P(2) = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            P(0) = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (small && aq) {
            Q(0) = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            Q(1) = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
            Q(2) = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            Q(0) = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
        return;
    }
    const int tc = tc0 + ap + aq;
    const int delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    P(0) = static_cast<uint8_t>(std::clamp(p0 + delta, 0, 255));
    Q(0) = static_cast<uint8_t>(std::clamp(q0 - delta, 0, 255));
    if (ap) P(1) = static_cast<uint8_t>(std::clamp((p2 + ((p0 + q0 + 1) >> 1)) >> 1, p1 - tc0, p1 + tc0));
    if (aq) Q(1) = static_cast<uint8_t>(std::clamp((q2 + ((p0 + q0 + 1) >> 1)) >> 1, q1 - tc0, q1 + tc0));
}

void ModelFilter(std::vector<uint8_t>& y, const ModelSide& s) {
    const int base = (s.type == 3 ? 2 : 0) + (s.cbp ? 1 : 0);
    for (int x = 8; x <= kW - 8; x += 8) {
        const int strength = base + (x % 16 == 0 ? 1 : 0);
        if (strength == 0) continue;
        for (int row = 0; row < kH; ++row) ModelLine(&y[static_cast<size_t>(row * kW + x)], 1, strength, s.qp);
    }
    for (int row = 8; row <= kH - 8; row += 8) {
        if (base == 0) continue;
        for (int x = 0; x < kW; ++x) ModelLine(&y[static_cast<size_t>(row * kW + x)], kW, base, s.qp);
    }
}

TEST(MarkedStream, ReferencePicturesAreFilteredBeforePrediction) {
    const auto plain = DecodeStream(MakeStream(false));
    const auto marked = DecodeStream(MakeStream(true));
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(plain[1].yuv, plain[0].yuv);  // all not coded: a copy

    std::vector<uint8_t> intra(plain[0].Y(), plain[0].Y() + kW * kH);
    ModelFilter(intra, {4, 3, 0});
    EXPECT_NE(intra, std::vector<uint8_t>(plain[0].Y(), plain[0].Y() + kW * kH));
    EXPECT_EQ(std::vector<uint8_t>(marked[0].Y(), marked[0].Y() + kW * kH), intra);
    // Chroma is never filtered.
    EXPECT_TRUE(std::equal(marked[0].U(), marked[0].U() + kW * kH / 2, plain[0].U()));

    // The P-VOP copies the filtered picture and is filtered again as not coded.
    std::vector<uint8_t> predicted = intra;
    ModelFilter(predicted, {4, 6, 0});
    EXPECT_EQ(std::vector<uint8_t>(marked[1].Y(), marked[1].Y() + kW * kH), predicted);
}

}  // namespace
