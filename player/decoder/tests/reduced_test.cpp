// Reduced-resolution VOPs built by the test-side writer, checked against a
// scalar model written from the up-sampling, vector and edge-smoothing rules.
#include <gtest/gtest.h>

#include <array>

#include "decoder_test_util.h"

namespace {

using namespace m4vtest;

constexpr int kW = 352, kH = 288, kCols = kW / 32, kRows = kH / 32;

int LevelOf(int mx, int my, int n) {
    return n < 4 ? 40 + 17 * ((mx * 3 + my * 5 + n * 7) % 11) : 60 + 9 * ((mx + my * 2 + n) % 13);
}

struct Coded {
    int mx, my, vx, vy;  // decoded vector, half samples, before the reduced scaling
};
const std::array<Coded, 3> kCoded = {{{5, 4, 1, 0}, {2, 2, 2, -1}, {8, 6, -2, 3}}};

// Field-predicted macroblocks of the interlaced stream: field selects of the
// top and bottom field and their vectors (vertical in field lines).
struct FieldCoded {
    int mx, my;
    int sel[2];
    int v[2][2];
};
const std::array<FieldCoded, 2> kFieldCoded = {{{8, 2, {1, 0}, {{3, -2}, {-1, 1}}}, {4, 6, {1, 1}, {{-2, 2}, {2, -1}}}}};

// An intra macroblock of the interlaced P-VOP with field DCT: luma blocks 0
// and 1 fill the top field of the 32x32 area, blocks 2 and 3 the bottom one.
constexpr int kFieldIntraX = 1, kFieldIntraY = 7;
constexpr std::array<int, 6> kFieldIntraLevels = {30, 90, 150, 210, 70, 180};

std::vector<uint8_t> MakeReducedStream(bool interlaced) {
    BitWriter w;
    VolParams vol;
    vol.reducedResolution = true;
    vol.interlaced = interlaced;
    WriteVol(w, vol);
    WriteIntraAndPHeader(w, kCols, kRows, LevelOf, 1, 1, interlaced);
    for (int my = 0; my < kRows; ++my) {
        for (int mx = 0; mx < kCols; ++mx) {
            const Coded* c = nullptr;
            for (const auto& k : kCoded)
                if (k.mx == mx && k.my == my) c = &k;
            const FieldCoded* f = nullptr;
            for (const auto& k : kFieldCoded)
                if (interlaced && k.mx == mx && k.my == my) f = &k;
            if (interlaced && mx == kFieldIntraX && my == kFieldIntraY) {
                WriteIntraDcMacroblocks(
                    w, 1, 1, [](int, int, int n) { return kFieldIntraLevels[static_cast<size_t>(n)]; }, 1, true);
                continue;
            }
            if (!c && !f) {
                w.PutBit(1);  // not coded
                continue;
            }
            w.PutCode("0 1 11");  // coded, inter without chroma, no luma coefficients
            if (f) {
                w.PutCode("1");  // field_prediction
                w.PutBit(f->sel[0]);
                w.PutBit(f->sel[1]);
                // Both field vectors are predicted from the zero vector of the
                // uncoded neighbours.
                for (const auto& v : f->v) {
                    PutMotionCode(w, v[0]);
                    PutMotionCode(w, v[1]);
                }
                continue;
            }
            if (interlaced) w.PutCode("0");  // frame prediction
            PutMotionCode(w, c->vx);
            PutMotionCode(w, c->vy);
        }
    }
    w.Stuff();
    return w.Bytes();
}

struct Planes {
    std::vector<int> y = std::vector<int>(kW * kH), u = std::vector<int>(kW * kH / 4), v = std::vector<int>(kW * kH / 4);
    int& Y(int x, int yy) { return y[static_cast<size_t>(yy * kW + x)]; }
    int& Plane(int p, int x, int yy) { return (p == 0 ? u : v)[static_cast<size_t>(yy * (kW / 2) + x)]; }
};

void Smooth(int& a, int& b) {
    const int oa = a, ob = b;
    a = (3 * oa + ob + 2) >> 2;
    b = (oa + 3 * ob + 2) >> 2;
}

// Edge smoothing of reduced macroblock (mx, my), in the decoder's order.
void SmoothMacroblock(Planes& m, int mx, int my, bool aboveCoded, bool leftCoded) {
    const int X = 32 * mx, Y = 32 * my, x = 16 * mx, y = 16 * my;
    if (aboveCoded) {
        for (int i = 0; i < 32; ++i) Smooth(m.Y(X + i, Y - 1), m.Y(X + i, Y));
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 16; ++i) Smooth(m.Plane(p, x + i, y - 1), m.Plane(p, x + i, y));
    }
    for (int i = 0; i < 32; ++i) Smooth(m.Y(X + i, Y + 15), m.Y(X + i, Y + 16));
    if (leftCoded) {
        for (int j = 0; j < 32; ++j) Smooth(m.Y(X - 1, Y + j), m.Y(X, Y + j));
        for (int p = 0; p < 2; ++p)
            for (int j = 0; j < 16; ++j) Smooth(m.Plane(p, x - 1, y + j), m.Plane(p, x, y + j));
    }
    for (int j = 0; j < 32; ++j) Smooth(m.Y(X + 15, Y + j), m.Y(X + 16, Y + j));
}

Planes ModelIntra() {
    Planes m;
    for (int my = 0; my < kRows; ++my)
        for (int mx = 0; mx < kCols; ++mx) {
            for (int n = 0; n < 4; ++n)
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i)
                        m.Y(32 * mx + 16 * (n & 1) + i, 32 * my + 16 * (n >> 1) + j) = LevelOf(mx, my, n);
            for (int p = 0; p < 2; ++p)
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i) m.Plane(p, 16 * mx + i, 16 * my + j) = LevelOf(mx, my, 4 + p);
        }
    for (int my = 0; my < kRows; ++my)
        for (int mx = 0; mx < kCols; ++mx) SmoothMacroblock(m, mx, my, my > 0, mx > 0);
    return m;
}

// Half-sample prediction with rounding 0 of sample (x, y) displaced by the
// half-sample vector (sx, sy) in a plane read through `at`.
template <typename At>
int HalfSample(At at, int x, int y, int sx, int sy) {
    const int ix = x + (sx >> 1), iy = y + (sy >> 1), fx = sx & 1, fy = sy & 1;
    const int a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    if (fx && fy) return (a + b + c + d + 2) >> 2;
    if (fx) return (a + b + 1) >> 1;
    if (fy) return (a + c + 1) >> 1;
    return a;
}

int Scale(int v) { return v > 0 ? 2 * v - 1 : v < 0 ? 2 * v + 1 : 0; }

Planes ModelPredicted(Planes ref, bool interlaced) {
    Planes m = ref;
    for (const auto& c : kCoded) {
        const int sx = Scale(c.vx), sy = Scale(c.vy);
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i)
                m.Y(32 * c.mx + i, 32 * c.my + j) =
                    HalfSample([&](int x, int y) { return ref.Y(x, y); }, 32 * c.mx + i, 32 * c.my + j, sx, sy);
        const int cx = (sx >> 1) | (sx & 1), cy = (sy >> 1) | (sy & 1);
        for (int p = 0; p < 2; ++p)
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                    m.Plane(p, 16 * c.mx + i, 16 * c.my + j) = HalfSample(
                        [&](int x, int y) { return ref.Plane(p, x, y); }, 16 * c.mx + i, 16 * c.my + j, cx, cy);
        SmoothMacroblock(m, c.mx, c.my, false, false);
    }
    if (!interlaced) return m;
    // Field prediction: line k of field f of the 32x32 area (frame row
    // 2k + f) from line 16 my + k of the selected reference field.
    for (const auto& c : kFieldCoded) {
        for (int f = 0; f < 2; ++f) {
            const int sel = c.sel[f], sx = Scale(c.v[f][0]), sy = Scale(c.v[f][1]);
            for (int k = 0; k < 16; ++k)
                for (int i = 0; i < 32; ++i)
                    m.Y(32 * c.mx + i, 32 * c.my + 2 * k + f) = HalfSample(
                        [&](int x, int y) { return ref.Y(x, 2 * y + sel); }, 32 * c.mx + i, 16 * c.my + k, sx, sy);
            const int cx = (sx >> 1) | (sx & 1), cy = (sy >> 1) | (sy & 1);
            for (int p = 0; p < 2; ++p)
                for (int k = 0; k < 8; ++k)
                    for (int i = 0; i < 16; ++i)
                        m.Plane(p, 16 * c.mx + i, 16 * c.my + 2 * k + f) =
                            HalfSample([&](int x, int y) { return ref.Plane(p, x, 2 * y + sel); }, 16 * c.mx + i,
                                       8 * c.my + k, cx, cy);
        }
        SmoothMacroblock(m, c.mx, c.my, false, false);
    }
    const int X = 32 * kFieldIntraX, Y = 32 * kFieldIntraY;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) m.Y(X + i, Y + j) = kFieldIntraLevels[static_cast<size_t>(2 * (j & 1) + i / 16)];
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
                m.Plane(p, X / 2 + i, Y / 2 + j) = kFieldIntraLevels[static_cast<size_t>(4 + p)];
    SmoothMacroblock(m, kFieldIntraX, kFieldIntraY, false, false);
    return m;
}

void ExpectPicture(const Picture& got, Planes& want) {
    ASSERT_EQ(got.width, kW);
    ASSERT_EQ(got.height, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(got.Y()[y * kW + x], want.Y(x, y)) << "luma " << x << "," << y;
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            ASSERT_EQ(got.U()[y * kW / 2 + x], want.Plane(0, x, y)) << "Cb " << x << "," << y;
            ASSERT_EQ(got.V()[y * kW / 2 + x], want.Plane(1, x, y)) << "Cr " << x << "," << y;
        }
}

// Progressive, and interlaced with field-predicted macroblocks and a
// field-DCT intra macroblock among the frame-predicted ones.
class ReducedResolution : public ::testing::TestWithParam<bool> {};

TEST_P(ReducedResolution, IntraVopUpsamplesAndSmoothsEdges) {
    const auto pics = DecodeStream(MakeReducedStream(GetParam()));
    ASSERT_EQ(pics.size(), 2u);
    Planes intra = ModelIntra();
    ExpectPicture(pics[0], intra);
}

TEST_P(ReducedResolution, PredictedVopScalesVectorsAndSmoothsOnlyCodedMacroblocks) {
    const auto pics = DecodeStream(MakeReducedStream(GetParam()));
    ASSERT_EQ(pics.size(), 2u);
    Planes predicted = ModelPredicted(ModelIntra(), GetParam());
    ExpectPicture(pics[1], predicted);
}

INSTANTIATE_TEST_SUITE_P(Scan, ReducedResolution, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Interlaced" : "Progressive"); });

}  // namespace
