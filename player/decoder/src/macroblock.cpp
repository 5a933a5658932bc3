// Macroblock layer: headers, intra DC/AC prediction, coefficients, motion
// vectors and video packets.
#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "core.h"

namespace qel::m4v {

namespace {

// Indexed by the 2-bit dquant code of a macroblock header; code 0 lowers the quantiser by 1 and
// code 3 raises it by 2.
constexpr int kDquant[4] = {-1, -2, 1, 2};

// Returns the middle of three values without sorting: for (3, 9, 5), min(3,9) is 3 and min(9,5) is
// 5, and their max is 5.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// value x neighbour quantiser / own quantiser, rounded half away from zero.
int Rescale(int value, int qpN, int q) {
    // A zero value or an equal quantiser needs no scaling; a neighbour with qp 0 contributes 0.
    // The neutral records written by ClearPredictors and ResetPredictors leave qp at 0, so AC
    // prediction from a reset neighbour adds nothing.
    if (value == 0 || qpN == q || qpN == 0) return qpN == 0 ? 0 : value;
    const int num = value * qpN;
    // Rounds half away from zero: value -3, qpN 5, q 4 gives num -15 and -((15 + 2) / 4) = -4, and
    // +3 gives +4. q comes from a quantiser clamped to 1..31, so the divisor is never zero.
    return num > 0 ? (num + (q >> 1)) / q : -((-num + (q >> 1)) / q);
}

// Reads the coefficient events of one block from scan position `start`.
// Returns the row mask of the rows that received a level.
int DecodeCoefficients(const Tables& t, BitReader& reader, int16_t* block, const uint8_t* scan, int start,
                       bool intra) {
    // A local copy keeps the reader's state in registers through the loop.
    BitReader br = reader;
    // tab picks the intra or inter rows of lmax and rmax, so it must follow the same flag as the
    // VLC table.
    const VlcTable& vlc = intra ? t.tcoefIntra : t.tcoefInter;
    const int tab = intra ? 1 : 0;
    int rowMask = 0;
    int i = start;
    const int bits = vlc.Bits();
    for (;;) {
        // The packed word holds the code length in its top byte and signed level, run and last in
        // the lower three bytes. SkipPeeked consumes only the real code length out of the bits
        // peeked.
        const uint32_t w = vlc.Packed(br.Peek(bits));
        br.SkipPeeked(static_cast<int>(w >> 24));
        int level = static_cast<int8_t>(w), run = static_cast<int8_t>(w >> 8), last = static_cast<int8_t>(w >> 16);
        // Escape form is chosen by up to two more bits: 0 adds lmax for this last and run to the
        // level's magnitude, 10 adds rmax for this last and level plus 1 to the run, and 11 reads
        // a 21-bit fixed-length event.
        if (last == kTcoefEscape) [[unlikely]] {
            const VlcEntry* e;
            if (!br.Read1()) {  // level offset
                e = &vlc.Decode(br);
                // An escape met again inside an escape ends the block with nothing stored.
                if (e->v2 == kTcoefEscape) break;
                last = e->v2;
                run = e->v1;
                const int extra = t.lmax[tab][last][run];
                level = e->v0 < 0 ? e->v0 - extra : e->v0 + extra;
            } else if (!br.Read1()) {  // run offset
                e = &vlc.Decode(br);
                if (e->v2 == kTcoefEscape) break;
                last = e->v2;
                level = e->v0;
                run = e->v1 + t.rmax[tab][last][level < 0 ? -level : level] + 1;
            } else {  // fixed length
                const uint32_t fixed = br.Read(21);
                last = static_cast<int>(fixed >> 20);
                run = static_cast<int>((fixed >> 14) & 63);
                // Bit 20 is last, bits 14..19 the run, bits 1..12 the level; shifting the 12-bit
                // field to the top and arithmetically back sign-extends it, so 0xFFF gives -1.
                // Bits 0 and 13 are read but not used.
                level = static_cast<int>(static_cast<int32_t>(((fixed >> 1) & 0xFFF) << 20) >> 20);
            }
        }
        i += run;
        // A run that carries the index past 63 stops before scan is indexed, so a corrupt run
        // never writes outside the block.
        if (i > 63) break;
        const int pos = scan[i];
        block[pos] = static_cast<int16_t>(level);
        // pos >> 3 is the row of the 8x8 block, so pos 19 sets bit 2; DecodeInterBlocks passes the
        // mask to DequantInter.
        rowMask |= 1 << (pos >> 3);
        ++i;
        if (last || i > 63) break;
    }
    // Writes the advanced position back on every exit, including the escape breaks.
    reader = br;
    return rowMask;
}

}  // namespace

const uint8_t* CMpeg4DecoderCore::InterScan() const {
    // Inter blocks have no AC prediction, so only the VOP's alternate-scan flag chooses between
    // vertical alternate and zigzag.
    return vop_.alternateScan ? kScanAltVertical : kScanZigzag;
}

void CMpeg4DecoderCore::ClearPredictors() {
    PredRecord neutral{};
    // Fields other than dc stay zero. With dc 1024 and a DC scaler of 8, DecodeIntraBlocks
    // predicts (1024 + 4) / 8 = 128.
    neutral.dc = 1024;
    std::fill(lumaPred_.begin(), lumaPred_.end(), neutral);
    std::fill(chromaPred_.begin(), chromaPred_.end(), neutral);
}

// Resync marker lengths accepted in the VOP being decoded, as a mask with bit
// L set for a marker of L bits (0 without markers). ISO/IEC 14496-2 gives
// 17 bits for I-VOPs, 16 + f_code for P- and S-VOPs and 16 + the larger
// f_code, but at least 18, for B-VOPs. The devices' encoder writes
// 16 + f_code (the larger one for B-VOPs) plus one with quarter-sample
// motion; both are accepted, so either kind of stream finds its packets.
uint32_t CMpeg4DecoderCore::ResyncLengths() const {
    if (!vol_.resyncMarkers) return 0;
    if (vop_.type == kVopI) return 1u << 17;
    const int qpel = vol_.quarterSample ? 1 : 0;
    int f = vop_.fcodeForward;
    int standard = 16 + f;
    if (vop_.type == kVopB) {
        f = std::max(f, vop_.fcodeBackward);
        standard = std::max(16 + f, 18);
    }
    // Example: a P-VOP with f_code 2 sets bit 18, and bit 19 as well with quarter-sample motion; a
    // B-VOP with both f_codes 1 sets bits 18 and 17. The cap keeps the second shift within the
    // 32-bit mask.
    uint32_t mask = (1u << standard) | (1u << std::min(16 + f + qpel, 24));
    if (vop_.type == kVopS) mask |= 1u << 17;
    return mask;
}

// Reads vop_ and vol_ through ResyncLengths, so it belongs after the VOP header has been parsed
// and before the first macroblock.
void CMpeg4DecoderCore::StartVop(MbContext& mb, int mbCols) {
    mb.quant = vop_.quant;
    mb.dcVlcQuant = vop_.quant;
    mb.packetStart = 0;
    mb.index = 0;
    mb.locatedIndex = -2;
    mvField_ = motionField_.data();
    mvCols_ = mbCols;
    mb.resyncLengths = ResyncLengths();
    ClearPredictors();
}

void CMpeg4DecoderCore::StartPacket(MbContext& mb) {
    // Setting packetStart makes PredictMv treat macroblocks before this one as unavailable, and
    // clearing the predictors keeps intra DC/AC prediction from crossing the packet boundary. The
    // quantiser is reset to vop_.quant, which ResyncCheck has just replaced from the packet
    // header.
    mb.packetStart = mb.index;
    mb.quant = vop_.quant;
    mb.dcVlcQuant = vop_.quant;
    ClearPredictors();
}

// After a macroblock: a video packet header when a resync marker follows.
// Returns true when a new packet starts (mb.index is then its first
// macroblock, or mbCount when the header names a macroblock outside the
// order of the VOP); false when decoding goes on with the next macroblock.
bool CMpeg4DecoderCore::ResyncCheck(BitReader& br, MbContext& mb, int mbCols, int mbCount) {
    (void)mbCols;
    if (!mb.resyncLengths) return false;
    // next_resync_marker stuffing (a 0, then 1s up to the byte boundary),
    // then a byte-aligned run of at least 16 zeros ended by a 1: the run
    // gives the marker's length, which must be one this VOP accepts.
    const int k = br.BitsToByteBoundary();
    // Expected stuffing is a 0 followed by k - 1 ones; with k 3 the top three peeked bits must be
    // 011.
    const uint32_t stuffing = (1u << (k - 1)) - 1;
    const uint32_t bits = br.Peek(k + 24);
    if ((bits >> 24) != stuffing) return false;
    const uint32_t marker = bits & 0xFFFFFF;
    // The 24 bits after the stuffing must be nonzero and at most 0xFF, so they start with at least
    // 16 zeros and contain the closing 1.
    if (marker == 0 || marker > 0xFF) return false;
    const int length = 25 - BitsFor(marker);
    if (!((mb.resyncLengths >> length) & 1)) return false;
    br.Skip(k + length);
    // The macroblock number's width follows mbCount - 1, never below 1 bit.
    const int number = static_cast<int>(br.Read(std::max(1, BitsFor(static_cast<unsigned>(mbCount - 1)))));
    // Clamping to 1..31 keeps the quantiser usable as an index into the DC scaler tables and as a
    // nonzero divisor in Rescale.
    vop_.quant = std::clamp(static_cast<int>(br.Read(vol_.quantPrecision)), 1, 31);
    if (br.Read1()) {  // header_extension_code
        int modulo = 0;
        // Skips the run of 1s that ends at a 0, stopping at 3600 bits or when the reader runs out
        // so a corrupt stream cannot loop for long.
        while (br.Read1() && ++modulo < 3600 && !br.Exhausted()) {
        }
        br.Skip(1);
        br.Skip(vol_.timeBits);
        br.Skip(1);
        br.Skip(2);  // coding type, not checked
        // The 3-bit code replaces the VOP's DC threshold for the rest of the VOP.
        vop_.dcThreshold = kDcThresholds[br.Read(3)];
        if (vop_.type == kVopS && vol_.spriteEnable == 2 && vol_.warpingPoints > 0) {
            ReadWarpingPoints(br, vop_.warp);
            SetupGmc(vop_.warp);
        }
        if (vol_.reducedResolution >= 0 && (vop_.type == kVopI || vop_.type == kVopP))
            vop_.reduced = static_cast<int>(br.Read1());
        if (vop_.type != kVopI) vop_.fcodeForward = std::max(1, static_cast<int>(br.Read(3)));
        if (vop_.type == kVopB) vop_.fcodeBackward = std::max(1, static_cast<int>(br.Read(3)));
        // The header may have changed the f_codes, so the accepted marker lengths are computed
        // again.
        mb.resyncLengths = ResyncLengths();
    }
    if (vol_.newpred) {
        // Both identifier fields are skipped with a width of timeBits + 3, at most 15.
        const int idBits = std::min(vol_.timeBits + 3, 15);
        br.Skip(idBits);
        if (br.Read1()) br.Skip(idBits);
        br.Skip(1);
    }
    // Packets follow each other in raster order; a number behind the decoded
    // macroblocks or beyond the VOP ends the VOP.
    if (number >= mbCount || number <= mb.index) {
        mb.index = mbCount;
        return true;
    }
    mb.index = number;
    StartPacket(mb);
    return true;
}

void CMpeg4DecoderCore::ResetPredictors(const MbContext& mb) {
    PredRecord neutral{};
    neutral.dc = 1024;
    // Luma records sit in three rows used in turn (by mod 3) of 2 * mbw_ + 1 entries, with one
    // column of slack on the left; chroma uses two rows per plane picked by macroblock row parity.
    const int lw = 2 * mbw_ + 1;
    for (int n = 0; n < 4; ++n) {
        const int bx = 2 * mb.mbx + (n & 1), by = 2 * mb.mby + (n >> 1);
        lumaPred_[static_cast<size_t>((by + 3) % 3) * lw + bx + 1] = neutral;
    }
    const int cw = mbw_ + 1;
    for (int p = 0; p < 2; ++p)
        chromaPred_[static_cast<size_t>(p * 2 + (mb.mby & 1)) * cw + mb.mbx + 1] = neutral;
}

void CMpeg4DecoderCore::ApplyDquant(MbContext& mb, int delta) {
    mb.dcVlcQuant = mb.quant;
    mb.quant = std::clamp(mb.quant + delta, 1, 31);
}

void CMpeg4DecoderCore::DecodeIntraBlocks(BitReader& br, MbContext& mb) {
    const Tables& t = tables_;
    // dcVlcQuant holds the quantiser before this macroblock's dquant (ApplyDquant saves it first),
    // so the DC coding choice follows the earlier quantiser.
    const bool useDcVlc = mb.dcVlcQuant < vop_.dcThreshold;
    const int q = mb.quant;
    const int lw = 2 * mbw_ + 1;
    const int cw = mbw_ + 1;
    auto luma = [&](int bx, int by) -> PredRecord& {
        // The +1 column lets bx - 1 reach the slack column at the left edge, and (by + 3) % 3 maps
        // row -1 to row 2, which ClearPredictors left neutral at the start of each VOP or packet.
        return lumaPred_[static_cast<size_t>((by + 3) % 3) * lw + bx + 1];
    };
    auto chroma = [&](int p, int cx, int cy) -> PredRecord& {
        // (cy + 2) & 1 maps row -1 to parity 1, the same way the luma lambda wraps.
        return chromaPred_[static_cast<size_t>(p * 2 + ((cy + 2) & 1)) * cw + cx + 1];
    };
    for (int n = 0; n < 6; ++n) {
        PredRecord *a, *b, *c, *x;
        if (n < 4) {
            const int bx = 2 * mb.mbx + (n & 1), by = 2 * mb.mby + (n >> 1);
            a = &luma(bx - 1, by);
            b = &luma(bx - 1, by - 1);
            c = &luma(bx, by - 1);
            x = &luma(bx, by);
        } else {
            const int p = n - 4;
            a = &chroma(p, mb.mbx - 1, mb.mby);
            b = &chroma(p, mb.mbx - 1, mb.mby - 1);
            c = &chroma(p, mb.mbx, mb.mby - 1);
            x = &chroma(p, mb.mbx, mb.mby);
        }
        const int scaler = n < 4 ? kDcScalerLum[q] : kDcScalerChrom[q];
        // Gradient rule: with left A 1024, above-left B 1024 and above C 800, |A - B| is 0 < 224,
        // so the block predicts from above.
        const bool fromAbove = std::abs(a->dc - b->dc) < std::abs(b->dc - c->dc);
        // A VOP-wide alternate scan overrides everything; otherwise AC prediction from above uses
        // horizontal alternate scan, from the left vertical alternate scan, and no AC prediction
        // uses zigzag.
        const uint8_t* scan = vop_.alternateScan ? kScanAltVertical
                              : mb.acPred        ? (fromAbove ? kScanAltHorizontal : kScanAltVertical)
                                                 : kScanZigzag;
        int16_t* s = mb.scratch.v;
        // Cleared because DecodeCoefficients writes only the positions it decodes.
        quantOps_.Clear64(s);
        int start = 0;
        if (useDcVlc) {
            const int size = (n < 4 ? t.dcSizeLum : t.dcSizeChrom).Decode(br).v0;
            int diff = 0;
            if (size > 0) {
                const int code = static_cast<int>(br.Read(size));
                // A set top bit means a positive difference: size 3 with code 5 gives 5, with code
                // 2 gives 2 - 7 = -5.
                diff = (code >> (size - 1)) ? code : code - ((1 << size) - 1);
                if (size > 8) br.Skip(1);
            }
            s[0] = static_cast<int16_t>(diff);
            start = 1;
        }
        // cbp holds cbpy in bits 5..2 and cbpc in bits 1..0, so 32 >> n tests block 0 at bit 5 and
        // block 5 at bit 0.
        if (mb.cbp & (32 >> n)) DecodeCoefficients(tables_, br, s, scan, start, true);
        const PredRecord* pred = fromAbove ? c : a;
        const int f = pred->dc;
        // Rounds to nearest with halves going up: f 12 over scaler 8 gives (12 + 4) / 8 = 2, while
        // f -12 gives -((12 + 3) / 8) = -1.
        const int dcPred = f >= 0 ? (f + (scaler >> 1)) / scaler : -((-f + scaler - 1 - (scaler >> 1)) / scaler);
        s[0] = static_cast<int16_t>(s[0] + dcPred);
        if (mb.acPred) {
            if (fromAbove) {
                for (int i = 1; i < 8; ++i) s[i] = static_cast<int16_t>(s[i] + Rescale(c->row[i - 1], c->qp, q));
            } else {
                for (int i = 1; i < 8; ++i)
                    s[8 * i] = static_cast<int16_t>(s[8 * i] + Rescale(a->col[i - 1], a->qp, q));
            }
        }
        // The record keeps the reconstructed quantised row and column plus the DC rescaled by this
        // block's scaler and clamped to 16 bits, so neighbours decoded later can predict from it.
        x->qp = static_cast<int16_t>(q);
        x->dc = static_cast<int16_t>(std::clamp(s[0] * scaler, -32768, 32767));
        for (int i = 1; i < 8; ++i) {
            x->row[i - 1] = s[i];
            x->col[i - 1] = s[8 * i];
        }
        quantOps_.DequantIntra(mb.blocks[n].v, s, intraMult_, q, scaler);
    }
}

int CMpeg4DecoderCore::DecodeInterBlock(BitReader& br, int16_t* block, const uint8_t* scan) {
    // DecodeCoefficients writes only coded positions, so the block is zeroed first.
    quantOps_.Clear64(block);
    return DecodeCoefficients(tables_, br, block, scan, 0, false);
}

void CMpeg4DecoderCore::DecodeInterBlocks(BitReader& br, MbContext& mb) {
    const uint8_t* scan = InterScan();
    for (int n = 0; n < 6; ++n) {
        // A block without its cbp bit is neither decoded nor dequantised here; mb.blocks[n] keeps
        // whatever it held.
        if (!(mb.cbp & (32 >> n))) continue;
        const int rowMask = DecodeInterBlock(br, mb.scratch.v, scan);
        quantOps_.DequantInter(mb.blocks[n].v, mb.scratch.v, interMult_, mb.quant, rowMask);
    }
}

int CMpeg4DecoderCore::DecodeMvComponent(BitReader& br, int fcode, int pred) const {
    const int code = tables_.mvd.Decode(br).v0;
    int diff = code;
    if (code != 0 && fcode > 1) {
        const int shift = fcode - 1;
        const int residual = static_cast<int>(br.Read(shift));
        // Example: fcode 2, code -3, residual 1 gives ((3 - 1) << 1) + 1 + 1 = 6, then -6.
        diff = ((std::abs(code) - 1) << shift) + residual + 1;
        if (code < 0) diff = -diff;
    }
    const int range = 64 << (fcode - 1);
    int v = pred + diff;
    // Wraps the sum into [-range/2, range/2 - 1]: with fcode 2 the range is 128, so pred 60 plus 6
    // gives 66, which becomes -62.
    if (v < -(range >> 1)) v += range;
    if (v > (range >> 1) - 1) v -= range;
    return v;
}

// Median prediction of block `block`'s vector from the current picture's
// motion field, with candidates outside the VOP or the packet not valid.
MotionVector CMpeg4DecoderCore::PredictMv(const MbContext& mb, int block) const {
    const int cols = mvCols_;
    // Each macroblock owns four vectors: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    const MotionVector* here = mvField_ + static_cast<size_t>(mb.index) * 4;
    const bool leftOk = mb.mbx > 0 && mb.index - 1 >= mb.packetStart;
    const bool aboveOk = mb.mby > 0 && mb.index - cols >= mb.packetStart;
    const bool aboveRightOk = mb.mby > 0 && mb.mbx + 1 < cols && mb.index - cols + 1 >= mb.packetStart;
    const MotionVector* left = here - 4;
    const MotionVector* above = here - static_cast<ptrdiff_t>(cols) * 4;
    const MotionVector* aboveRight = above + 4;
    MotionVector cand[3];
    bool ok[3];
    switch (block) {
        case 0:
            cand[0] = leftOk ? left[1] : MotionVector{};
            ok[0] = leftOk;
            cand[1] = aboveOk ? above[2] : MotionVector{};
            ok[1] = aboveOk;
            cand[2] = aboveRightOk ? aboveRight[2] : MotionVector{};
            ok[2] = aboveRightOk;
            break;
        case 1:
            // Block 1 uses this macroblock's block 0 vector, which ReadPVectors has already stored
            // in the field.
            cand[0] = here[0];
            ok[0] = true;
            cand[1] = aboveOk ? above[3] : MotionVector{};
            ok[1] = aboveOk;
            cand[2] = aboveRightOk ? aboveRight[2] : MotionVector{};
            ok[2] = aboveRightOk;
            break;
        case 2:
            cand[0] = leftOk ? left[3] : MotionVector{};
            ok[0] = leftOk;
            cand[1] = here[0];
            cand[2] = here[1];
            ok[1] = ok[2] = true;
            break;
        default:
            cand[0] = here[2];
            cand[1] = here[0];
            cand[2] = here[1];
            ok[0] = ok[1] = ok[2] = true;
            break;
    }
    const int valid = ok[0] + ok[1] + ok[2];
    if (valid == 0) return MotionVector{};
    // A single valid candidate is used as it is; with two or three, a missing one counts as zero
    // in the median.
    if (valid == 1) return ok[0] ? cand[0] : ok[1] ? cand[1] : cand[2];
    MotionVector p;
    p.x = static_cast<int16_t>(Median(cand[0].x, cand[1].x, cand[2].x));
    p.y = static_cast<int16_t>(Median(cand[0].y, cand[1].y, cand[2].y));
    return p;
}

void CMpeg4DecoderCore::ReadIntraHeader(BitReader& br, MbContext& mb) {
    const Tables& t = tables_;
    while (br.Peek(9) == 1) br.Skip(9);
    const VlcEntry& e = t.mcbpcI.Decode(br);
    // Type 4 is the intra form that carries a dquant code; every other entry is treated as type 3.
    mb.type = e.v0 == 4 ? 4 : 3;
    const int cbpc = e.v1;
    mb.acPred = static_cast<int>(br.Read1());
    mb.cbp = (t.cbpy.Decode(br).v0 << 2) | cbpc;
    if (mb.type == 4) ApplyDquant(mb, kDquant[br.Read(2)]);
    mb.dctType = vol_.interlaced ? static_cast<int>(br.Read1()) : 0;
    mb.mcsel = 0;
    mb.fieldPred = 0;
}

// P- and S-VOP macroblock header after a not_coded bit of 0.
bool CMpeg4DecoderCore::ReadPHeader(BitReader& br, MbContext& mb) {
    const Tables& t = tables_;
    const VlcEntry& e = t.mcbpcP.Decode(br);
    mb.type = std::clamp<int>(e.v0, 0, 4);
    const int cbpc = e.v1;
    mb.mcsel = 0;
    if (vop_.type == kVopS && vol_.spriteEnable == 2 && mb.type <= 1) mb.mcsel = static_cast<int>(br.Read1());
    mb.acPred = mb.type >= 3 ? static_cast<int>(br.Read1()) : 0;
    int cbpy = t.cbpy.Decode(br).v0;
    // Inter macroblocks (types 0..2) store cbpy inverted, so 15 - cbpy recovers the coded-block
    // bits.
    if (mb.type < 3) cbpy = 15 - cbpy;
    mb.cbp = (cbpy << 2) | cbpc;
    if (mb.type == 1 || mb.type == 4) ApplyDquant(mb, kDquant[br.Read(2)]);
    mb.dctType = 0;
    mb.fieldPred = 0;
    if (vol_.interlaced) {
        if (mb.type >= 3) {
            mb.dctType = static_cast<int>(br.Read1());
        } else {
            if (mb.cbp) mb.dctType = static_cast<int>(br.Read1());
            // Field prediction with two field-select bits is read only for one-vector types 0 and
            // 1 without mcsel.
            if (mb.type <= 1 && !mb.mcsel) {
                mb.fieldPred = static_cast<int>(br.Read1());
                if (mb.fieldPred) {
                    mb.fieldSel[0] = static_cast<int>(br.Read1());
                    mb.fieldSel[1] = static_cast<int>(br.Read1());
                }
            }
        }
    }
    // Macroblocks with mcsel set, and intra ones, read no vectors here.
    if (mb.type < 3 && !mb.mcsel) ReadPVectors(br, mb);
    return true;
}

// Forward vectors of a P- or S-VOP macroblock, stored into the motion field
// as they are decoded (four-vector blocks predict from the earlier ones).
void CMpeg4DecoderCore::ReadPVectors(BitReader& br, MbContext& mb) {
    MotionVector* field = mvField_ + static_cast<size_t>(mb.index) * 4;
    const int f = vop_.fcodeForward;
    // Type 2 stores each vector before predicting the next, so blocks 1..3 can use earlier ones of
    // the same macroblock.
    if (mb.type == 2) {
        for (int k = 0; k < 4; ++k) {
            const MotionVector p = PredictMv(mb, k);
            mb.mv[k].x = static_cast<int16_t>(DecodeMvComponent(br, f, p.x));
            mb.mv[k].y = static_cast<int16_t>(DecodeMvComponent(br, f, p.y));
            field[k] = mb.mv[k];
        }
        return;
    }
    const MotionVector p = PredictMv(mb, 0);
    if (mb.fieldPred) {
        for (int k = 0; k < 2; ++k) {
            mb.mv[k].x = static_cast<int16_t>(DecodeMvComponent(br, f, p.x));
            // Both field vectors share the frame predictor, with its vertical part halved
            // (truncated toward zero) for field units.
            mb.mv[k].y = static_cast<int16_t>(DecodeMvComponent(br, f, p.y / 2));
        }
        const int sx = mb.mv[0].x + mb.mv[1].x;
        MotionVector frame;
        // Halves the summed x and keeps any odd bit: sum 5 gives 3, sum 4 gives 2, sum -3 gives
        // -1.
        frame.x = static_cast<int16_t>((sx >> 1) | (sx & 1));
        frame.y = static_cast<int16_t>(mb.mv[0].y + mb.mv[1].y);
        for (int k = 0; k < 4; ++k) field[k] = frame;
        return;
    }
    mb.mv[0].x = static_cast<int16_t>(DecodeMvComponent(br, f, p.x));
    mb.mv[0].y = static_cast<int16_t>(DecodeMvComponent(br, f, p.y));
    for (int k = 0; k < 4; ++k) field[k] = mb.mv[0];
}

void CMpeg4DecoderCore::WriteSide(const MbContext& mb, int type, MotionVector v) {
    // LoopFilterPlane reads these per macroblock: Strength adds 1 for a vector component beyond 2,
    // 2 for type 3, 1 for nonzero cbp, and qp sets alpha, beta and tc0.
    FilterSide& s = side_[static_cast<size_t>(mb.index)];
    s.qp = mb.quant;
    s.mvx = v.x;
    s.mvy = v.y;
    s.type = type;
    s.cbp = mb.cbp;
}

}  // namespace qel::m4v
