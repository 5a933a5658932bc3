// Reduced-resolution VOPs: every macroblock covers 32x32 luma samples, its
// 8x8 blocks are transformed and then doubled in each direction.
#include <algorithm>

#include "core.h"

namespace qel::m4v {

namespace {

// A decoded vector component v acts as 2v - 1, 2v + 1 or 0 on the full grid.
int16_t ScaleReduced(int v) { return static_cast<int16_t>(v > 0 ? 2 * v - 1 : v < 0 ? 2 * v + 1 : 0); }

}  // namespace

// Decodes one reduced-resolution VOP over a grid half as wide and half as tall as the normal one,
// rounded down. Each macroblock is copied, predicted or intra-coded, then gets upsampled residuals
// and smoothing against coded neighbours. Its kind and vectors are finally spread to the normal
// macroblocks beneath it. Example: mbw_ 11 and mbh_ 9 give a 5x4 grid of 20 macroblocks.
void CMpeg4DecoderCore::DecodeReducedVop(BitReader& br) {
    const int cols = mbw_ / 2, rows = mbh_ / 2;
    // A picture under two normal macroblocks in either direction leaves an empty grid, and nothing
    // is decoded.
    if (cols <= 0 || rows <= 0) return;
    const int count = cols * rows;
    const int S = stride_;
    const bool qpel = vol_.quarterSample != 0;
    MbContext mb;
    StartVop(mb, cols);
    // A reduced macroblock covers four normal ones: its vectors and kinds fit
    // the areas sized by the normal macroblock count.
    std::fill_n(reducedField_.data(), static_cast<size_t>(count) * 4, MotionVector{});
    // Each reduced macroblock owns four consecutive entries of this field, starting at index * 4.
    mvField_ = reducedField_.data();
    uint8_t* kinds = reducedKinds_.data();
    // A macroblock that a resync jumps over keeps this kind, so its neighbours do not smooth
    // against it.
    std::fill_n(kinds, count, kKindNotCoded);

    // The loop ends at the last macroblock or once the reader has overrun, even in the middle of
    // the grid.
    while (mb.index < count && !br.Overrun()) {
        // Size 32 places luma at 32 * mbx columns and chroma at 16 * mbx columns.
        const auto [y, u, v] = Locate(mb, cols, 32);
        MotionVector* field = mvField_ + static_cast<size_t>(mb.index) * 4;
        uint8_t kind = kKindIntra;
        uint8_t fieldBits = 0;
        MotionVector fieldMv[2] = {};
        bool coded = true;
        if (vop_.type == kVopI) {
            ReadIntraHeader(br, mb);
        } else {
            while (br.Peek(10) == 1) br.Skip(10);
            // A set bit means not coded: the same 32x32 luma area and 16x16 chroma areas are
            // copied from the past picture, at a pointer offset taken from the luma planes.
            if (br.Read1()) {
                coded = false;
                kind = kKindNotCoded;
                ResetPredictors(mb);
                std::fill_n(field, 4, MotionVector{});
                const ptrdiff_t off = past_->Y - cur_->Y;
                // Four passes of two 16x8 copies cover 32 rows by 32 columns; the chroma loop's
                // two passes cover 16 by 16.
                for (int r = 0; r < 4; ++r) {
                    uint8_t* d = y + static_cast<ptrdiff_t>(8 * r) * S;
                    mcPred_->Copy16x8(d, d + off, S);
                    mcPred_->Copy16x8(d + 16, d + 16 + off, S);
                }
                for (int r = 0; r < 2; ++r) {
                    uint8_t* du = u + static_cast<ptrdiff_t>(8 * r) * S;
                    uint8_t* dv = v + static_cast<ptrdiff_t>(8 * r) * S;
                    mcPred_->Copy16x8(du, du + off, S);
                    mcPred_->Copy16x8(dv, dv + off, S);
                }
            } else {
                ReadPHeader(br, mb);
            }
        }
        // Destinations of the six blocks: luma quadrants, then Cb and Cr.
        const int step = mb.dctType ? 2 * S : S;
        // With field DCT the lower luma blocks start one line down and step two lines, so each
        // block holds one field. Otherwise they start 16 lines down, because an upsampled 8x8
        // block covers 16x16.
        uint8_t* lower = y + (mb.dctType ? S : 16 * S);
        uint8_t* dst[6] = {y, y + 16, lower, lower + 16, u, v};
        // A type of 3 or more is intra: all six blocks are written, not added, and the vectors are
        // zeroed.
        if (coded && mb.type >= 3) {
            DecodeIntraBlocks(br, mb);
            for (int n = 0; n < 6; ++n) {
                quantOps_.IdctInPlace(mb.blocks[n].v);
                mbOps_.UpsamplePut(dst[n], mb.blocks[n].v, n < 4 ? step : S);
            }
            std::fill_n(field, 4, MotionVector{});
        } else if (coded) {
            DecodeInterBlocks(br, mb);
            ResetPredictors(mb);
            kind = mb.type == 2 ? kKindInter4 : kKindInter;
            const int quads = mb.type == 2 ? 4 : 1;
            MotionVector scaled[4];
            // Every quadrant gets a full-grid vector, the single vector repeated when there are
            // not four. Example: 3 becomes 5 and -2 becomes -3.
            for (int k = 0; k < 4; ++k) {
                const MotionVector& d = mb.type == 2 ? mb.mv[k] : mb.mv[0];
                scaled[k].x = ScaleReduced(d.x);
                scaled[k].y = ScaleReduced(d.y);
            }
            if (mb.fieldPred) {
                // Each field of the 32x32 area (32 samples by 16 lines) comes
                // from its selected reference field; every quadrant predicts
                // its 16x8 part of both fields.
                fieldBits = static_cast<uint8_t>(1 | (mb.fieldSel[0] << 1) | (mb.fieldSel[1] << 2));
                MotionVector* fv = fieldMv;
                for (int f = 0; f < 2; ++f) {
                    fv[f].x = ScaleReduced(mb.mv[f].x);
                    fv[f].y = ScaleReduced(mb.mv[f].y);
                }
                // Each quadrant is predicted as the normal macroblock (2 * mbx + qx, 2 * mby +
                // qy).
                for (int q = 0; q < 4; ++q) {
                    const int qx = q & 1, qy = q >> 1;
                    PredictField(y + static_cast<ptrdiff_t>(16 * qy) * S + 16 * qx,
                                 u + static_cast<ptrdiff_t>(8 * qy) * S + 8 * qx,
                                 v + static_cast<ptrdiff_t>(8 * qy) * S + 8 * qx, past_, 2 * mb.mbx + qx,
                                 2 * mb.mby + qy, fv, mb.fieldSel, mcPred_);
                }
            } else {
                int sx = 0, sy = 0;
                for (int q = 0; q < 4; ++q) {
                    const int qx = q & 1, qy = q >> 1;
                    const int nx = 2 * mb.mbx + qx, ny = 2 * mb.mby + qy;
                    // Clamping uses the quadrant's normal position, with shift 2 for
                    // quarter-sample vectors.
                    const MotionVector c = ClampVector(scaled[quads == 4 ? q : 0], nx, ny, qpel ? 2 : 1);
                    PredictLuma16(y + static_cast<ptrdiff_t>(16 * qy) * S + 16 * qx, past_->Y, nx, ny, c, mcPred_);
                    // The sums are in half samples, as ChromaFromSum expects. Example: four
                    // half-sample components of 5 add up to 20.
                    sx += qpel ? c.x / 2 : c.x;
                    sy += qpel ? c.y / 2 : c.y;
                }
                // With one vector the four quadrant vectors are equal, so the
                // four-vector rounding gives the one-vector chroma vector.
                const int cx = ChromaFromSum(sx), cy = ChromaFromSum(sy);
                for (int q = 0; q < 4; ++q) {
                    const int qx = q & 1, qy = q >> 1;
                    const ptrdiff_t off = static_cast<ptrdiff_t>(8 * qy) * S + 8 * qx;
                    PredictChroma8(u + off, v + off, past_->U, past_->V, 2 * mb.mbx + qx, 2 * mb.mby + qy, cx, cy,
                                   mcPred_);
                }
            }
            for (int n = 0; n < 6; ++n) {
                // Block n is coded when bit 5 - n of cbp is set; uncoded blocks keep the
                // prediction.
                if (!(mb.cbp & (32 >> n))) continue;
                quantOps_.IdctInPlace(mb.blocks[n].v);
                mbOps_.UpsampleAdd(dst[n], mb.blocks[n].v, n < 4 ? step : S);
            }
        }
        kinds[static_cast<size_t>(mb.index)] = kind;
        if (coded) {
            // The top edge is smoothed only when the macroblock above was coded. The seam between
            // rows 15 and 16, where upsampled blocks meet, is always smoothed.
            if (mb.mby > 0 && kinds[static_cast<size_t>(mb.index - cols)] != kKindNotCoded) {
                mbOps_.SmoothHorizontalEdge(y - S, y, 4);
                mbOps_.SmoothHorizontalEdge(u - S, u, 2);
                mbOps_.SmoothHorizontalEdge(v - S, v, 2);
            }
            mbOps_.SmoothHorizontalEdge(y + 15 * S, y + 16 * S, 4);
            if (mb.mbx > 0 && kinds[static_cast<size_t>(mb.index - 1)] != kKindNotCoded) {
                mbOps_.SmoothVerticalEdge(y - 1, y, S, 4);
                mbOps_.SmoothVerticalEdge(u - 1, u, S, 2);
                mbOps_.SmoothVerticalEdge(v - 1, v, S, 2);
            }
            mbOps_.SmoothVerticalEdge(y + 15, y + 16, S, 4);
        }
        // The 2x2 normal macroblocks under this one take its kind, field bits
        // and vectors.
        for (int q = 0; q < 4; ++q) {
            // Example: mbx 1, mby 0, q 3 gives normal row 1, column 3, index mbw_ + 3.
            const size_t normal = static_cast<size_t>(2 * mb.mby + (q >> 1)) * mbw_ + 2 * mb.mbx + (q & 1);
            mbInfo_[normal] = MbInfo{kind, fieldBits, {0, 0}, {fieldMv[0], fieldMv[1]}};
            // The four entries repeat quadrant q's vector for the four-vector kind, otherwise the
            // first entry.
            std::fill_n(&motionField_[normal * 4], 4, field[kind == kKindInter4 ? q : 0]);
        }
        // When ResyncCheck moves to a new packet it sets the index itself; otherwise the index
        // steps by one.
        if (!ResyncCheck(br, mb, cols, count)) ++mb.index;
    }
}

}  // namespace qel::m4v
