// VOP loops: I-, P-, S- and B-VOPs, motion compensation through the
// MC_OPS tables and reconstruction through the QUANT_OPS transforms.
#include <algorithm>
#include <cstring>

#include "core.h"

namespace qel::m4v {

namespace {

// How a luma block of one shape is predicted: the half-sample slot base and
// the number of 8-row calls, and the quarter-sample slots by fraction 1..3
// with their row and column counts.
struct BlockShape {
    int hpelBase;
    int hpelCalls;
    int h[3];
    int v[3];
    int temp[3];
    int rows;      // rows of a horizontal-only pass
    int columns;   // columns of a vertical pass
    int tempRows;  // rows of the first of two passes
};
constexpr BlockShape kBlock16 = {0, 2, {13, 12, 14}, {19, 18, 20}, {16, 15, 17}, 16, 16, 17};
constexpr BlockShape kBlock8 = {4, 1, {22, 21, 23}, {28, 27, 29}, {25, 24, 26}, 8, 8, 9};
// One 16x8 field of a field-predicted macroblock (at twice the stride).
constexpr BlockShape kField16 = {0, 1, {13, 12, 14}, {28, 27, 29}, {16, 15, 17}, 8, 16, 9};

// Writes the prediction of one block from `src` (the reference sample at the
// integer position) for the fractions (fx, fy).
void Interpolate(uint8_t* dst, const uint8_t* src, int stride, int fx, int fy, bool qpel, const BlockShape& b,
                 const dsp::MC_OPS* t, uint8_t* scratch) {
    if (!qpel || (fx == 0 && fy == 0)) {
        const dsp::HpelFn f = dsp::HpelSlot(*t, b.hpelBase + (qpel ? 0 : fy * 2 + fx));
        for (int k = 0; k < b.hpelCalls; ++k) f(dst + 8 * k * stride, src + 8 * k * stride, stride);
    } else if (fy == 0) {
        dsp::QpelSlot(*t, b.h[fx - 1])(dst, src, b.rows, stride);
    } else if (fx == 0) {
        dsp::QpelSlot(*t, b.v[fy - 1])(dst, src, b.columns, stride);
    } else {
        dsp::QpelSlot(*t, b.temp[fx - 1])(scratch, src, b.tempRows, stride);
        dsp::QpelSlot(*t, b.v[fy - 1])(dst, scratch, b.columns, stride);
    }
}

int ChromaComponent(int v, bool qpel) {
    if (qpel) v /= 2;
    return (v >> 1) | (v & 1);
}

// Prefetching. At 25 pictures a second a decoder's pictures have left the
// caches by its next picture, so every fourth macroblock of a row asks for
// the lines that the four macroblocks starting kAhead places further on in
// raster order will touch (a line holds 64 luma or chroma bytes of a row):
// the reference area at its own vector, and the lines of the picture being
// written. Once per four macroblocks, with no test per row, costs less than
// it saves even when the pictures are still in the caches.
constexpr int kAhead = 4;

// Asks for the lines of `rows` rows of `bytes` bytes (at most 64) from p
// down, for reading (Write 0) or writing (Write 1).
template <int Write>
inline void PrefetchRows(const uint8_t* p, ptrdiff_t stride, int rows, int bytes) {
    for (int r = 0; r < rows; ++r, p += stride) {
        __builtin_prefetch(p, Write);
        __builtin_prefetch(p + bytes - 1, Write);
    }
}

// Moves (*tx, *ty), a position up to kAhead macroblocks past the end of
// row *ty, on to the rows below (stepping instead of dividing).
inline void AheadInRaster(int* tx, int* ty, int cols) {
    while (*tx >= cols) {
        *tx -= cols;
        ++*ty;
    }
}

}  // namespace

// The reference lines (17 luma rows of 64 bytes, 9 rows of 32 bytes of
// each chroma plane) of the four macroblocks kAhead places after (mbx, mby)
// at the integer displacement (dx, dy), asked for when that position starts
// a group of four.
void CMpeg4DecoderCore::PrefetchReference(const DECODED_PICTURE* ref, int mbx, int mby, int dx, int dy) const {
    int tx = mbx + kAhead, ty = mby;
    AheadInRaster(&tx, &ty, mbw_);
    if ((tx & 3) != 0) return;
    const ptrdiff_t S = stride_;
    // Inside the padded reference (pictures one or two macroblocks wide aside).
    const int x = std::clamp(16 * tx + dx, -16, std::max(-16, 16 * mbw_ - 48));
    const int y = std::clamp(16 * ty + dy, -16, 16 * mbh_ - 1);
    const int cx = std::clamp(8 * tx + dx / 2, -8, std::max(-8, 8 * mbw_ - 24));
    const int cy = std::clamp(8 * ty + dy / 2, -8, 8 * mbh_ - 1);
    PrefetchRows<0>(ref->Y + y * S + x, S, 17, 64);
    PrefetchRows<0>(ref->U + cy * S + cx, S, 9, 32);
    PrefetchRows<0>(ref->V + cy * S + cx, S, 9, 32);
}

// The lines of the picture being decoded that the four macroblocks from the
// one kAhead places after (mbx, mby) write, for writing, asked for when that
// position starts a group of four.
void CMpeg4DecoderCore::PrefetchDestination(int mbx, int mby) const {
    int tx = mbx + kAhead, ty = mby;
    AheadInRaster(&tx, &ty, mbw_);
    if (ty >= mbh_ || (tx & 3) != 0) return;
    const ptrdiff_t S = stride_;
    const int luma = std::min(64, 16 * (mbw_ - tx) + 16), chroma = luma / 2;
    PrefetchRows<1>(cur_->Y + 16 * ty * S + 16 * tx, S, 16, luma);
    PrefetchRows<1>(cur_->U + 8 * ty * S + 8 * tx, S, 8, chroma);
    PrefetchRows<1>(cur_->V + 8 * ty * S + 8 * tx, S, 8, chroma);
}

// Clamps a vector so that a 16x16 prediction starts at most 16 samples
// outside the picture; unitShift is 1 for half-sample and 2 for quarter-sample
// vectors.
MotionVector CMpeg4DecoderCore::ClampVector(MotionVector v, int mbx, int mby, int unitShift) const {
    const int xlo = -(16 * mbx + 16) * (1 << unitShift), xhi = (width_ - 16 * mbx) * (1 << unitShift);
    const int ylo = -(16 * mby + 16) * (1 << unitShift), yhi = (height_ - 16 * mby) * (1 << unitShift);
    MotionVector r;
    r.x = static_cast<int16_t>(std::clamp<int>(v.x, xlo, xhi));
    r.y = static_cast<int16_t>(std::clamp<int>(v.y, ylo, yhi));
    return r;
}

void CMpeg4DecoderCore::PredictLuma16(uint8_t* dst, const uint8_t* refY, int mbx, int mby, MotionVector v,
                                      const dsp::MC_OPS* t) {
    PredictLuma(dst, refY, 16 * mbx, 16 * mby, v, t, true);
}

// A 16x16 (wide) or 8x8 luma block at sample position (px, py) of the picture.
void CMpeg4DecoderCore::PredictLuma(uint8_t* dst, const uint8_t* refY, int px, int py, MotionVector v,
                                    const dsp::MC_OPS* t, bool wide) {
    const int S = stride_;
    const bool qpel = vol_.quarterSample != 0;
    const int sh = qpel ? 2 : 1, mask = qpel ? 3 : 1;
    const int size = wide ? 16 : 8;
    // Keep the window (size + 1 samples each way) inside the padded reference.
    const int x = std::clamp(px + (v.x >> sh), -16, 16 * mbw_ + 15 - size);
    const int y = std::clamp(py + (v.y >> sh), -16, 16 * mbh_ + 15 - size);
    Interpolate(dst, refY + static_cast<ptrdiff_t>(y) * S + x, S, v.x & mask, v.y & mask, qpel,
                wide ? kBlock16 : kBlock8, t, scratch_);
}

// Cb and Cr 8x8 blocks of macroblock (mbx, mby) with the chroma vector
// (cx, cy) in chroma half samples.
void CMpeg4DecoderCore::PredictChroma8(uint8_t* dstU, uint8_t* dstV, const uint8_t* refU, const uint8_t* refV,
                                       int mbx, int mby, int cx, int cy, const dsp::MC_OPS* t) {
    const int S = stride_;
    const int x = std::clamp(8 * mbx + (cx >> 1), -8, 8 * mbw_ - 1);
    const int y = std::clamp(8 * mby + (cy >> 1), -8, 8 * mbh_ - 1);
    const dsp::HpelFn f = dsp::HpelSlot(*t, 4 + (cy & 1) * 2 + (cx & 1));
    const ptrdiff_t off = static_cast<ptrdiff_t>(y) * S + x;
    f(dstU, refU + off, S);
    f(dstV, refV + off, S);
}

void CMpeg4DecoderCore::PredictOneVector(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref,
                                         int mbx, int mby, MotionVector mv, const dsp::MC_OPS* t) {
    const bool qpel = vol_.quarterSample != 0;
    mv = ClampVector(mv, mbx, mby, qpel ? 2 : 1);
    PrefetchReference(ref, mbx, mby, mv.x >> (qpel ? 2 : 1), mv.y >> (qpel ? 2 : 1));
    PredictLuma16(y, ref->Y, mbx, mby, mv, t);
    PredictChroma8(u, v, ref->U, ref->V, mbx, mby, ChromaComponent(mv.x, qpel), ChromaComponent(mv.y, qpel), t);
}

void CMpeg4DecoderCore::PredictFourVectors(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref,
                                           int mbx, int mby, const MotionVector* mv, const dsp::MC_OPS* t) {
    const bool qpel = vol_.quarterSample != 0;
    const int S = stride_;
    PrefetchReference(ref, mbx, mby, mv[0].x >> (qpel ? 2 : 1), mv[0].y >> (qpel ? 2 : 1));
    int sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
        const MotionVector c = ClampVector(mv[k], mbx, mby, qpel ? 2 : 1);
        const int ox = 8 * (k & 1), oy = 8 * (k >> 1);
        PredictLuma(y + oy * S + ox, ref->Y, 16 * mbx + ox, 16 * mby + oy, c, t, false);
        sx += qpel ? c.x / 2 : c.x;
        sy += qpel ? c.y / 2 : c.y;
    }
    PredictChroma8(u, v, ref->U, ref->V, mbx, mby, ChromaFromSum(sx), ChromaFromSum(sy), t);
}

// Field prediction: each field of the macroblock from the reference field
// chosen by its select bit; vertical components count field lines.
void CMpeg4DecoderCore::PredictField(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const DECODED_PICTURE* ref,
                                     int mbx, int mby, const MotionVector* fv, const int* sel,
                                     const dsp::MC_OPS* t) {
    const int S = stride_, S2 = 2 * stride_;
    const bool qpel = vol_.quarterSample != 0;
    const int sh = qpel ? 2 : 1, mask = qpel ? 3 : 1;
    PrefetchReference(ref, mbx, mby, fv[0].x >> sh, 2 * (fv[0].y >> sh));
    for (int f = 0; f < 2; ++f) {
        MotionVector v = fv[f];
        const int unit = 1 << sh;
        v.x = static_cast<int16_t>(std::clamp<int>(v.x, -(16 * mbx + 16) * unit, (width_ - 16 * mbx) * unit));
        v.y = static_cast<int16_t>(
            std::clamp<int>(v.y, -(8 * mby + 8) * unit, (height_ / 2 - 8 * mby) * unit));
        const int fx = v.x & mask, fy = v.y & mask;
        const int x = std::clamp(16 * mbx + (v.x >> sh), -16, 16 * mbw_ - 1);
        const int yf = std::clamp(8 * mby + (v.y >> sh), -8, 8 * mbh_ - 1);
        const uint8_t* src = ref->Y + (sel[f] ? S : 0) + static_cast<ptrdiff_t>(yf) * S2 + x;
        Interpolate(dstY + f * S, src, S2, fx, fy, qpel, kField16, t, scratch_);
        const int cx = ChromaComponent(v.x, qpel), cy = ChromaComponent(v.y, qpel);
        const int ux = std::clamp(8 * mbx + (cx >> 1), -8, 8 * mbw_ - 1);
        const int uy = std::clamp(4 * mby + (cy >> 1), -4, 4 * mbh_ - 1);
        const ptrdiff_t off = (sel[f] ? S : 0) + static_cast<ptrdiff_t>(uy) * S2 + ux;
        const dsp::HpelFn cf = dsp::HpelSlot(*t, 8 + (cy & 1) * 2 + (cx & 1));
        cf(dstU + f * S, ref->U + off, S2);
        cf(dstV + f * S, ref->V + off, S2);
    }
}

void CMpeg4DecoderCore::CopyMacroblock(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref,
                                       int mbx, int mby) {
    PrefetchReference(ref, mbx, mby, 0, 0);
    const ptrdiff_t off = ref->Y - cur_->Y;
    const int S = stride_;
    mcPred_->Copy16x8(y, y + off, S);
    mcPred_->Copy16x8(y + 8 * S, y + 8 * S + off, S);
    mcPred_->Copy8x8(u, u + off, S);
    mcPred_->Copy8x8(v, v + off, S);
}

void CMpeg4DecoderCore::PutIntra(MbContext& mb, uint8_t* y, uint8_t* u, uint8_t* v) {
    const int S = stride_;
    const int step = mb.dctType ? 2 * S : S;
    uint8_t* row2 = y + (mb.dctType ? S : 8 * S);
    quantOps_.IdctPut(mb.blocks[0].v, y, step);
    quantOps_.IdctPut(mb.blocks[1].v, y + 8, step);
    quantOps_.IdctPut(mb.blocks[2].v, row2, step);
    quantOps_.IdctPut(mb.blocks[3].v, row2 + 8, step);
    quantOps_.IdctPut(mb.blocks[4].v, u, S);
    quantOps_.IdctPut(mb.blocks[5].v, v, S);
}

void CMpeg4DecoderCore::AddResidual(MbContext& mb, uint8_t* y, uint8_t* u, uint8_t* v) {
    const int S = stride_;
    const int step = mb.dctType ? 2 * S : S;
    uint8_t* row2 = y + (mb.dctType ? S : 8 * S);
    uint8_t* dst[6] = {y, y + 8, row2, row2 + 8, u, v};
    for (int n = 0; n < 6; ++n)
        if (mb.cbp & (32 >> n)) quantOps_.IdctAdd(mb.blocks[n].v, dst[n], n < 4 ? step : S);
}

void CMpeg4DecoderCore::PadPicture(DECODED_PICTURE* pic) {
    uint8_t* planes[3] = {pic->Y, pic->U, pic->V};
    mbOps_.PadEdges(planes, 16 * mbw_, 16 * mbh_, stride_);
}

// ---------------------------------------------------------------------------

// Positions the context on macroblock mb.index of a grid `cols` macroblocks
// wide whose macroblocks cover size x size luma samples.
MbDest CMpeg4DecoderCore::Locate(MbContext& mb, int cols, int size) const {
    // Macroblocks mostly come one after the other: step along the row
    // instead of dividing.
    if (mb.index == mb.locatedIndex + 1 && cols == mb.locatedCols) {
        if (++mb.mbx == cols) {
            mb.mbx = 0;
            ++mb.mby;
        }
    } else {
        mb.mbx = mb.index % cols;
        mb.mby = mb.index / cols;
    }
    mb.locatedIndex = mb.index;
    mb.locatedCols = cols;
    const ptrdiff_t S = stride_;
    const int c = size / 2;
    return {cur_->Y + size * mb.mby * S + size * mb.mbx, cur_->U + c * mb.mby * S + c * mb.mbx,
            cur_->V + c * mb.mby * S + c * mb.mbx};
}

void CMpeg4DecoderCore::DecodeIVop(BitReader& br) {
    MbContext mb;
    StartVop(mb, mbw_);
    const int count = mbw_ * mbh_;
    while (mb.index < count && !br.Overrun()) {
        const auto [y, u, v] = Locate(mb, mbw_, 16);
        PrefetchDestination(mb.mbx, mb.mby);
        ReadIntraHeader(br, mb);
        DecodeIntraBlocks(br, mb);
        PutIntra(mb, y, u, v);
        mbInfo_[static_cast<size_t>(mb.index)] = MbInfo{kKindIntra, 0, {0, 0}, {}};
        std::fill_n(&motionField_[static_cast<size_t>(mb.index) * 4], 4, MotionVector{});
        WriteSide(mb, mb.type, MotionVector{});
        if (!ResyncCheck(br, mb, mbw_, count)) ++mb.index;
    }
}

void CMpeg4DecoderCore::DecodePVop(BitReader& br) {
    MbContext mb;
    StartVop(mb, mbw_);
    const int count = mbw_ * mbh_;
    const bool gmc = vop_.type == kVopS && vol_.spriteEnable == 2;
    while (mb.index < count && !br.Overrun()) {
        const auto [y, u, v] = Locate(mb, mbw_, 16);
        PrefetchDestination(mb.mbx, mb.mby);
        MotionVector* field = &motionField_[static_cast<size_t>(mb.index) * 4];
        MbInfo& info = mbInfo_[static_cast<size_t>(mb.index)];
        while (br.Peek(10) == 1) br.Skip(10);
        if (br.Read1()) {  // not coded
            mb.cbp = 0;
            ResetPredictors(mb);
            if (gmc) {
                PredictGmc(y, u, v, past_, mb.mbx, mb.mby);
                const MotionVector g = GmcVector(mb.mbx, mb.mby);
                std::fill_n(field, 4, g);
                info = MbInfo{kKindInter, 0, {0, 0}, {}};
                WriteSide(mb, 0, g);
            } else {
                CopyMacroblock(y, u, v, past_, mb.mbx, mb.mby);
                std::fill_n(field, 4, MotionVector{});
                info = MbInfo{kKindNotCoded, 0, {0, 0}, {}};
                WriteSide(mb, 6, MotionVector{});
            }
        } else {
            ReadPHeader(br, mb);
            if (mb.type >= 3) {
                DecodeIntraBlocks(br, mb);
                PutIntra(mb, y, u, v);
                std::fill_n(field, 4, MotionVector{});
                info = MbInfo{kKindIntra, 0, {0, 0}, {}};
                WriteSide(mb, mb.type, MotionVector{});
            } else {
                DecodeInterBlocks(br, mb);
                ResetPredictors(mb);
                uint8_t fieldBits = 0;
                if (mb.mcsel) {
                    PredictGmc(y, u, v, past_, mb.mbx, mb.mby);
                    std::fill_n(field, 4, GmcVector(mb.mbx, mb.mby));
                } else if (mb.type == 2) {
                    PredictFourVectors(y, u, v, past_, mb.mbx, mb.mby, mb.mv, mcPred_);
                } else if (mb.fieldPred) {
                    PredictField(y, u, v, past_, mb.mbx, mb.mby, mb.mv, mb.fieldSel, mcPred_);
                    fieldBits = static_cast<uint8_t>(1 | (mb.fieldSel[0] << 1) | (mb.fieldSel[1] << 2));
                } else {
                    PredictOneVector(y, u, v, past_, mb.mbx, mb.mby, mb.mv[0], mcPred_);
                }
                AddResidual(mb, y, u, v);
                info = MbInfo{mb.type == 2 ? kKindInter4 : kKindInter, fieldBits, {0, 0},
                              {fieldBits ? mb.mv[0] : MotionVector{}, fieldBits ? mb.mv[1] : MotionVector{}}};
                WriteSide(mb, mb.type, field[0]);
            }
        }
        if (!ResyncCheck(br, mb, mbw_, count)) ++mb.index;
    }
}

void CMpeg4DecoderCore::DecodeBVop(BitReader& br) {
    MbContext mb;
    StartVop(mb, mbw_);
    const int count = mbw_ * mbh_;
    int64_t trb = cur_->ticks - past_->ticks;
    int64_t trd = future_->ticks - past_->ticks;
    // Field distances of the field form of direct mode: twice the distances
    // in frame periods.
    const int64_t tframe = std::max<int64_t>(FramePeriod(), 1);
    auto frames = [tframe](int64_t t) { return (t + tframe / 2) / tframe; };
    const int64_t fieldTrb = 2 * (frames(cur_->ticks) - frames(past_->ticks));
    const int64_t fieldTrd = 2 * (frames(future_->ticks) - frames(past_->ticks));
    if (trb == 0) trb = 1;
    if (trd == 0) trd = 1;
    // Direct-mode scaling t * component / trd. With the usual small time
    // distances the products fit 32 bits, whose division is much cheaper
    // than the 64-bit one and gives the same quotient.
    auto small = [](int64_t t) { return t > -(1 << 14) && t < (1 << 14); };
    const bool narrow = small(trb) && small(trd);
    auto scale = [narrow, trd](int64_t t, int c) -> int64_t {
        if (narrow) return static_cast<int32_t>(t) * c / static_cast<int32_t>(trd);
        return t * c / trd;
    };
    // Vector predictors per direction, top and bottom field.
    MotionVector pred[2][2];
    int lastRow = -1;
    while (mb.index < count && !br.Overrun()) {
        const auto [y, u, v] = Locate(mb, mbw_, 16);
        PrefetchDestination(mb.mbx, mb.mby);
        if (mb.mby != lastRow || mb.index == mb.packetStart) {
            std::memset(pred, 0, sizeof pred);
            lastRow = mb.mby;
        }
        if (mbInfo_[static_cast<size_t>(mb.index)].kind == kKindNotCoded) {
            CopyMacroblock(y, u, v, past_, mb.mbx, mb.mby);
            NextBMacroblock(br, mb, count);
            continue;
        }
        enum { kDirect, kInterp, kBackward, kForward } mode = kDirect;
        mb.cbp = 0;
        mb.dctType = 0;
        mb.fieldPred = 0;
        const bool modbOne = br.Read1() != 0;
        if (!modbOne) {
            const bool hasCbp = !br.Read1();
            if (br.Read1()) mode = kDirect;
            else if (br.Read1()) mode = kInterp;
            else if (br.Read1()) mode = kBackward;
            else if (br.Read1()) mode = kForward;
            else mode = kDirect;
            if (hasCbp) mb.cbp = static_cast<int>(br.Read(6));
            if (mode != kDirect && mb.cbp) {
                if (br.Read1()) mb.quant = std::clamp(mb.quant + (br.Read1() ? 2 : -2), 1, 31);
            }
            if (vol_.interlaced) {
                if (mb.cbp) mb.dctType = static_cast<int>(br.Read1());
                if (mode != kDirect) {
                    mb.fieldPred = static_cast<int>(br.Read1());
                    if (mb.fieldPred) {
                        if (mode != kBackward) {
                            mb.fieldSel[0] = static_cast<int>(br.Read1());
                            mb.fieldSel[1] = static_cast<int>(br.Read1());
                        }
                        if (mode != kForward) {
                            mb.fieldSelB[0] = static_cast<int>(br.Read1());
                            mb.fieldSelB[1] = static_cast<int>(br.Read1());
                        }
                    }
                }
            }
        }
        MotionVector fwd[2], bwd[2], delta{};
        auto readDir = [&](int dir, int fcode, MotionVector* out) {
            if (mb.fieldPred) {
                for (int k = 0; k < 2; ++k) {
                    out[k].x = static_cast<int16_t>(DecodeMvComponent(br, fcode, pred[dir][k].x));
                    out[k].y = static_cast<int16_t>(DecodeMvComponent(br, fcode, pred[dir][k].y / 2));
                    pred[dir][k].x = out[k].x;
                    pred[dir][k].y = static_cast<int16_t>(out[k].y * 2);
                }
            } else {
                out[0].x = static_cast<int16_t>(DecodeMvComponent(br, fcode, pred[dir][0].x));
                out[0].y = static_cast<int16_t>(DecodeMvComponent(br, fcode, pred[dir][0].y));
                pred[dir][0] = pred[dir][1] = out[0];
            }
        };
        if (mode == kForward || mode == kInterp) readDir(0, vop_.fcodeForward, fwd);
        if (mode == kBackward || mode == kInterp) readDir(1, vop_.fcodeBackward, bwd);
        if (mode == kDirect && !modbOne) {
            delta.x = static_cast<int16_t>(tables_.mvd.Decode(br).v0);
            delta.y = static_cast<int16_t>(tables_.mvd.Decode(br).v0);
        }
        DecodeInterBlocks(br, mb);

        const MbInfo& colocated = mbInfo_[static_cast<size_t>(mb.index)];
        if (mode == kDirect && (colocated.fieldBits & 1) && !deviceStream_) {
            // Field form: each field scales the co-located field vector by
            // the field distances; backward predictions come from the same
            // field of the future reference.
            MotionVector f2[2], b2[2];
            int selF[2], selB[2] = {0, 1};
            for (int i = 0; i < 2; ++i) {
                const int sel = (colocated.fieldBits >> (1 + i)) & 1;
                selF[i] = sel;
                const int shift = vop_.topFieldFirst ? i - sel : sel - i;
                int64_t pp = fieldTrd + shift, pb = fieldTrb + shift;
                if (pp == 0) pp = 1;
                const MotionVector c = colocated.fieldMv[i];
                f2[i].x = static_cast<int16_t>(c.x * pb / pp + delta.x);
                f2[i].y = static_cast<int16_t>(c.y * pb / pp + delta.y);
                b2[i].x = static_cast<int16_t>(delta.x ? f2[i].x - c.x : c.x * (pb - pp) / pp);
                b2[i].y = static_cast<int16_t>(delta.y ? f2[i].y - c.y : c.y * (pb - pp) / pp);
            }
            PredictField(y, u, v, past_, mb.mbx, mb.mby, f2, selF, mcPred_);
            PredictField(y, u, v, future_, mb.mbx, mb.mby, b2, selB, mcAvg_);
        } else if (mode == kDirect) {
            // Frame form; the devices' streams use it for every co-located
            // macroblock, field-predicted ones included.
            const MotionVector* col = &motionField_[static_cast<size_t>(mb.index) * 4];
            MotionVector f4[4], b4[4];
            // Co-located macroblocks of one vector (or none) give four equal
            // pairs: those are scaled once.
            auto scalePair = [&](MotionVector c, MotionVector* f, MotionVector* b) {
                f->x = static_cast<int16_t>(scale(trb, c.x) + delta.x);
                f->y = static_cast<int16_t>(scale(trb, c.y) + delta.y);
                b->x = static_cast<int16_t>(delta.x == 0 ? scale(trb - trd, c.x) : f->x - c.x);
                b->y = static_cast<int16_t>(delta.y == 0 ? scale(trb - trd, c.y) : f->y - c.y);
            };
            // A co-located macroblock of one vector (or none) gives four
            // equal pairs: that pair is scaled once.
            const bool oneColocated = std::all_of(col + 1, col + 4, [&](MotionVector m) { return m.x == col[0].x && m.y == col[0].y; });
            bool same = oneColocated;
            if (!oneColocated) {
                for (int k = 0; k < 4; ++k) scalePair(col[k], &f4[k], &b4[k]);
                same = std::all_of(f4 + 1, f4 + 4, [&](MotionVector m) { return m.x == f4[0].x && m.y == f4[0].y; }) &&
                       std::all_of(b4 + 1, b4 + 4, [&](MotionVector m) { return m.x == b4[0].x && m.y == b4[0].y; });
            } else {
                scalePair(col[0], &f4[0], &b4[0]);
            }
            if (same) {
                PredictOneVector(y, u, v, past_, mb.mbx, mb.mby, f4[0], mcPred_);
                PredictOneVector(y, u, v, future_, mb.mbx, mb.mby, b4[0], mcAvg_);
            } else {
                PredictFourVectors(y, u, v, past_, mb.mbx, mb.mby, f4, mcPred_);
                PredictFourVectors(y, u, v, future_, mb.mbx, mb.mby, b4, mcAvg_);
            }
        } else {
            const dsp::MC_OPS* second = mcPred_;
            if (mode == kForward || mode == kInterp) {
                if (mb.fieldPred) PredictField(y, u, v, past_, mb.mbx, mb.mby, fwd, mb.fieldSel, mcPred_);
                else PredictOneVector(y, u, v, past_, mb.mbx, mb.mby, fwd[0], mcPred_);
                second = mcAvg_;
            }
            if (mode == kBackward || mode == kInterp) {
                if (mb.fieldPred) PredictField(y, u, v, future_, mb.mbx, mb.mby, bwd, mb.fieldSelB, second);
                else PredictOneVector(y, u, v, future_, mb.mbx, mb.mby, bwd[0], second);
            }
        }
        AddResidual(mb, y, u, v);
        NextBMacroblock(br, mb, count);
    }
}

// Moves a B-VOP to its next macroblock. Macroblocks whose co-located
// macroblock was not coded carry no bits, so a packet may end with some of
// them: the resync marker that follows names the macroblock after them, and
// those skipped ones are copied from the past reference before the new
// packet starts.
void CMpeg4DecoderCore::NextBMacroblock(BitReader& br, MbContext& mb, int count) {
    const int next = mb.index + 1;
    if (!ResyncCheck(br, mb, mbw_, count)) {
        mb.index = next;
        return;
    }
    const int packet = mb.index;
    for (int i = next; i < std::min(packet, count); ++i) {
        if (mbInfo_[static_cast<size_t>(i)].kind != kKindNotCoded) continue;
        mb.index = i;
        const auto [y, u, v] = Locate(mb, mbw_, 16);
        CopyMacroblock(y, u, v, past_, mb.mbx, mb.mby);
    }
    mb.index = packet;
}

}  // namespace qel::m4v
