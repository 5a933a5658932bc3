// Global motion compensation of S-VOPs: warp set-up from the warping points,
// bilinear prediction of GMC macroblocks and their averaged vector.
//
// Positions are 16.16 fixed point whose integer part counts 1/2^(a+1)
// samples (a = sprite_warping_accuracy); all arithmetic is 64-bit so that no
// warping point of a damaged stream can overflow it.
#include <algorithm>

#include "core.h"

namespace qel::m4v {

namespace {

// num / den rounded to nearest, halves away from zero (den > 0).
int64_t RoundDiv(int64_t num, int64_t den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// value / 2^shift rounded to nearest, halves away from zero.
int64_t RoundShift(int64_t value, int shift) {
    if (shift <= 0) return value * (int64_t{1} << -shift);
    const int64_t half = int64_t{1} << (shift - 1);
    return value >= 0 ? (value + half) >> shift : -((-value + half) >> shift);
}

// One warped sample of a plane of w x h samples (border around it).
inline uint8_t WarpSample(const uint8_t* plane, int stride, int w, int h, int64_t px, int64_t py, int toSixteenth,
                          int bias) {
    int64_t vx = (px >> 16) * (int64_t{1} << toSixteenth);
    int64_t vy = (py >> 16) * (int64_t{1} << toSixteenth);
    int64_t ix = vx >> 4, iy = vy >> 4;
    int fx = static_cast<int>(vx & 15), fy = static_cast<int>(vy & 15);
    if (ix < 0) {
        ix = 0;
        fx = 0;
    } else if (ix >= w - 1) {
        ix = w - 1;
        fx = 0;
    }
    if (iy < 0) {
        iy = 0;
        fy = 0;
    } else if (iy >= h - 1) {
        iy = h - 1;
        fy = 0;
    }
    const uint8_t* p = plane + iy * stride + ix;
    const int top = p[0] * (16 - fx) + p[1] * fx;
    const int bottom = fy ? p[stride] * (16 - fx) + p[stride + 1] * fx : 0;
    return static_cast<uint8_t>((top * (16 - fy) + bottom * fy + bias) >> 8);
}

}  // namespace

void CMpeg4DecoderCore::SetupGmc(const int (*warp)[2]) {
    Gmc& g = gmc_;
    const int a = std::clamp(vol_.warpingAccuracy, 0, 3);
    const int n = std::min(vol_.warpingPoints, 3);
    g.points = n;
    g.accuracy = a;
    const int64_t du0 = n > 0 ? warp[0][0] : 0, dv0 = n > 0 ? warp[0][1] : 0;
    const int64_t unit = int64_t{1} << (a + 17);  // one sample
    if (n <= 1) {
        g.xCol = unit;
        g.xRow = 0;
        g.yCol = 0;
        g.yRow = unit;
        g.offX = du0 * (int64_t{1} << (a + 16));
        g.offY = dv0 * (int64_t{1} << (a + 16));
        // The warping point counts half samples. ISO/IEC 14496-2 rounds the
        // chroma translation from the point scaled to 1/2^(a+1) samples; the
        // devices' encoder rounds it in half samples and scales it after.
        auto chroma = [a, this](int64_t d) {
            if (deviceStream_) return ((d >> 1) | (d & 1)) * (int64_t{1} << (a + 16));
            const int64_t r = d * (int64_t{1} << a);
            return ((r >> 1) | (r & 1)) * (int64_t{1} << 16);
        };
        g.cOffX = chroma(du0);
        g.cOffY = chroma(dv0);
    } else {
        const int64_t W = width_, H = height_;
        const int A = BitsFor(static_cast<unsigned>(width_ - 1));
        const int64_t fA = int64_t{1} << A;
        int64_t xCol = RoundDiv(8 * fA * warp[1][0], W) + 16 * fA;
        int64_t yCol = RoundDiv(8 * fA * warp[1][1], W);
        int64_t xRow, yRow;
        int E = A;
        if (n == 2) {
            xRow = -yCol;
            yRow = xCol;
        } else {
            const int B = BitsFor(static_cast<unsigned>(height_ - 1));
            const int64_t fB = int64_t{1} << B;
            xRow = RoundDiv(8 * fB * warp[2][0], H);
            yRow = RoundDiv(8 * fB * warp[2][1], H) + 16 * fB;
            if (A < B) {
                xCol *= int64_t{1} << (B - A);
                yCol *= int64_t{1} << (B - A);
                E = B;
            } else {
                xRow *= int64_t{1} << (A - B);
                yRow *= int64_t{1} << (A - B);
            }
        }
        const int sh = std::max(0, a - E + 13);
        g.xCol = xCol * (int64_t{1} << sh);
        g.yCol = yCol * (int64_t{1} << sh);
        g.xRow = xRow * (int64_t{1} << sh);
        g.yRow = yRow * (int64_t{1} << sh);
        g.offX = du0 * (int64_t{1} << (a + 16)) + 0x8000;
        g.offY = dv0 * (int64_t{1} << (a + 16)) + 0x8000;
        g.cOffX = ((du0 - 1) * (int64_t{1} << (a + 17)) + 0x20000 + g.xCol + g.xRow) >> 2;
        g.cOffY = ((dv0 - 1) * (int64_t{1} << (a + 17)) + 0x20000 + g.yCol + g.yRow) >> 2;
    }
    g.shift = 3 - a;
}

void CMpeg4DecoderCore::PredictGmc(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref, int mbx,
                                   int mby) {
    const Gmc& g = gmc_;
    const int S = stride_;
    const int bias = 128 - (vop_.rounding << (6 - 2 * g.accuracy));
    for (int j = 0; j < 16; ++j) {
        const int64_t row = static_cast<int64_t>(16 * mby + j);
        int64_t px = static_cast<int64_t>(16 * mbx) * g.xCol + row * g.xRow + g.offX;
        int64_t py = static_cast<int64_t>(16 * mbx) * g.yCol + row * g.yRow + g.offY;
        for (int i = 0; i < 16; ++i, px += g.xCol, py += g.yCol)
            y[j * S + i] = WarpSample(ref->Y, S, width_, height_, px, py, g.shift, bias);
    }
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    for (int j = 0; j < 8; ++j) {
        const int64_t row = static_cast<int64_t>(8 * mby + j);
        int64_t px = static_cast<int64_t>(8 * mbx) * g.xCol + row * g.xRow + g.cOffX;
        int64_t py = static_cast<int64_t>(8 * mbx) * g.yCol + row * g.yRow + g.cOffY;
        for (int i = 0; i < 8; ++i, px += g.xCol, py += g.yCol) {
            u[j * S + i] = WarpSample(ref->U, S, cw, ch, px, py, g.shift, bias);
            v[j * S + i] = WarpSample(ref->V, S, cw, ch, px, py, g.shift, bias);
        }
    }
}

// The vector a GMC macroblock stores: the mean warped displacement of its
// luma samples in the VOP's vector unit, clamped to the f_code range.
MotionVector CMpeg4DecoderCore::GmcVector(int mbx, int mby) const {
    const Gmc& g = gmc_;
    const int qs = vol_.quarterSample ? 1 : 0;
    const int a = g.accuracy;
    int64_t vx, vy;
    if (g.points < 2) {
        vx = RoundShift((g.offX >> 16) * (int64_t{1} << qs), a);
        vy = RoundShift((g.offY >> 16) * (int64_t{1} << qs), a);
    } else {
        int64_t sx = 0, sy = 0;
        const int64_t unit = int64_t{1} << (a + 1);
        for (int j = 0; j < 16; ++j) {
            const int64_t row = static_cast<int64_t>(16 * mby + j);
            int64_t px = static_cast<int64_t>(16 * mbx) * g.xCol + row * g.xRow + g.offX;
            int64_t py = static_cast<int64_t>(16 * mbx) * g.yCol + row * g.yRow + g.offY;
            for (int i = 0; i < 16; ++i, px += g.xCol, py += g.yCol) {
                sx += (px >> 16) - (16 * mbx + i) * unit;
                sy += (py >> 16) - row * unit;
            }
        }
        vx = RoundShift(sx, a + 8 - qs);
        vy = RoundShift(sy, a + 8 - qs);
    }
    const int64_t len = int64_t{1} << (vop_.fcodeForward + 4);
    MotionVector r;
    r.x = static_cast<int16_t>(std::clamp(vx, -len, len - 1));
    r.y = static_cast<int16_t>(std::clamp(vy, -len, len - 1));
    return r;
}

}  // namespace qel::m4v
