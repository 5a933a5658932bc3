// In-loop deblocking filter of marked streams: the H.264 luma edge filters
// with this system's boundary strengths and thresholds, run over the luma
// plane of every decoded I-, P- and S-VOP before its borders are padded.
#include <algorithm>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core.h"

namespace qel::m4v {

namespace {

inline int Clip255(int v) { return std::clamp(v, 0, 255); }

// Filters `lines` lines across one edge. q0 points at the first sample past
// the edge of the first line; `across` steps across the edge, `along` from
// one line to the next.
void NormalFilter(uint8_t* q0p, int across, int along, int lines, int alpha, int beta, int tc0) {
    for (int l = 0; l < lines; ++l, q0p += along) {
        uint8_t* s = q0p;
        const int p2 = s[-3 * across], p1 = s[-2 * across], p0 = s[-across];
        const int q0 = s[0], q1 = s[across], q2 = s[2 * across];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
        const bool ap = std::abs(p2 - p0) < beta;
        const bool aq = std::abs(q2 - q0) < beta;
        const int tc = tc0 + ap + aq;
        const int delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
        s[-across] = static_cast<uint8_t>(Clip255(p0 + delta));
        s[0] = static_cast<uint8_t>(Clip255(q0 - delta));
        if (ap) s[-2 * across] = static_cast<uint8_t>(std::clamp((p2 + ((p0 + q0 + 1) >> 1)) >> 1, p1 - tc0, p1 + tc0));
        if (aq) s[across] = static_cast<uint8_t>(std::clamp((q2 + ((p0 + q0 + 1) >> 1)) >> 1, q1 - tc0, q1 + tc0));
    }
}

void StrongFilter(uint8_t* q0p, int across, int along, int lines, int alpha, int beta, int /*tc0*/) {
    for (int l = 0; l < lines; ++l, q0p += along) {
        uint8_t* s = q0p;
        const int p3 = s[-4 * across], p2 = s[-3 * across], p1 = s[-2 * across], p0 = s[-across];
        const int q0 = s[0], q1 = s[across], q2 = s[2 * across], q3 = s[3 * across];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
        const bool ap = std::abs(p2 - p0) < beta;
        const bool aq = std::abs(q2 - q0) < beta;
        const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
        if (small && ap) {
            s[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            s[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
            s[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            s[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (small && aq) {
            s[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            s[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
            s[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

#if defined(__SSE2__)

// The normal filter on eight lines at once, in 16-bit lanes: p2 .. q2 are the
// samples across the edge, one line per lane. Returns the new p1, p0, q0, q1.
struct NormalOut {
    __m128i p1, p0, q0, q1;
};

inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }

NormalOut NormalLanes(__m128i p2, __m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i q2, int alpha, int beta,
                      int tc0) {
    const __m128i va = _mm_set1_epi16(static_cast<int16_t>(alpha));
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(beta));
    const __m128i vtc0 = _mm_set1_epi16(static_cast<int16_t>(tc0));
    const __m128i filter = _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p0, q0), va),
                                         _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p1, p0), vb),
                                                       _mm_cmplt_epi16(AbsDiff(q1, q0), vb)));
    const __m128i ap = _mm_cmplt_epi16(AbsDiff(p2, p0), vb);  // all ones when true
    const __m128i aq = _mm_cmplt_epi16(AbsDiff(q2, q0), vb);
    const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(vtc0, ap), aq);
    __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    delta = _mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3);
    delta = _mm_max_epi16(_mm_min_epi16(delta, tc), _mm_sub_epi16(_mm_setzero_si128(), tc));
    const __m128i zero = _mm_setzero_si128(), max = _mm_set1_epi16(255);
    const __m128i np0 = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(p0, delta), zero), max);
    const __m128i nq0 = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(q0, delta), zero), max);
    const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
    const __m128i np1 = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(p2, avg), 1), _mm_sub_epi16(p1, vtc0)),
                                      _mm_add_epi16(p1, vtc0));
    const __m128i nq1 = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(q2, avg), 1), _mm_sub_epi16(q1, vtc0)),
                                      _mm_add_epi16(q1, vtc0));
    auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    return {select(_mm_and_si128(filter, ap), np1, p1), select(filter, np0, p0), select(filter, nq0, q0),
            select(_mm_and_si128(filter, aq), nq1, q1)};
}

inline __m128i Load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

// Transposes eight rows of eight 16-bit values.
void Transpose8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Normal filter across a horizontal edge, eight columns from q0p.
void NormalFilterHorizontalSimd(uint8_t* q0p, int stride, int alpha, int beta, int tc0) {
    const NormalOut o = NormalLanes(Load8(q0p - 3 * stride), Load8(q0p - 2 * stride), Load8(q0p - stride),
                                    Load8(q0p), Load8(q0p + stride), Load8(q0p + 2 * stride), alpha, beta, tc0);
    Store8(q0p - 2 * stride, o.p1);
    Store8(q0p - stride, o.p0);
    Store8(q0p, o.q0);
    Store8(q0p + stride, o.q1);
}

// Runs `filter` on the lines of 16-bit lanes r[0..7] (p3 .. q3) across a
// vertical edge, `lines` rows (a multiple of 8) from q0p: the rows are
// transposed into lanes, filtered and transposed back.
template <typename Filter>
void AcrossVerticalEdge(uint8_t* q0p, int stride, int lines, Filter filter) {
    for (int g = 0; g < lines; g += 8) {
        uint8_t* base = q0p + static_cast<ptrdiff_t>(g) * stride - 4;
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = Load8(base + static_cast<ptrdiff_t>(i) * stride);
        Transpose8(r);  // r[k]: sample k of p3 p2 p1 p0 q0 q1 q2 q3, one row per lane
        filter(r);
        Transpose8(r);
        for (int i = 0; i < 8; ++i) Store8(base + static_cast<ptrdiff_t>(i) * stride, r[i]);
    }
}

// Normal filter across a vertical edge, `lines` rows.
void NormalFilterVerticalSimd(uint8_t* q0p, int stride, int lines, int alpha, int beta, int tc0) {
    AcrossVerticalEdge(q0p, stride, lines, [&](__m128i r[8]) {
        const NormalOut o = NormalLanes(r[1], r[2], r[3], r[4], r[5], r[6], alpha, beta, tc0);
        r[2] = o.p1;
        r[3] = o.p0;
        r[4] = o.q0;
        r[5] = o.q1;
    });
}

// The strong filter on eight lines at once, in 16-bit lanes: r[0] .. r[7]
// are p3 p2 p1 p0 q0 q1 q2 q3, one line per lane; p2 .. q2 are replaced.
void StrongLanes(__m128i r[8], int alpha, int beta) {
    const __m128i p3 = r[0], p2 = r[1], p1 = r[2], p0 = r[3], q0 = r[4], q1 = r[5], q2 = r[6], q3 = r[7];
    const __m128i va = _mm_set1_epi16(static_cast<int16_t>(alpha));
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(beta));
    const __m128i vsmall = _mm_set1_epi16(static_cast<int16_t>((alpha >> 2) + 2));
    const __m128i d0 = AbsDiff(p0, q0);
    const __m128i filter = _mm_and_si128(_mm_cmplt_epi16(d0, va), _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p1, p0), vb),
                                                                                _mm_cmplt_epi16(AbsDiff(q1, q0), vb)));
    const __m128i small = _mm_cmplt_epi16(d0, vsmall);
    const __m128i sp = _mm_and_si128(small, _mm_cmplt_epi16(AbsDiff(p2, p0), vb));
    const __m128i sq = _mm_and_si128(small, _mm_cmplt_epi16(AbsDiff(q2, q0), vb));
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i pq = _mm_add_epi16(p0, q0);  // p0 + q0
    // One side's three outputs; the other side's are the same with p and q swapped.
    auto side = [&](__m128i a3, __m128i a2, __m128i a1, __m128i a0, __m128i b1, __m128i strong, __m128i out[3]) {
        const __m128i s = _mm_add_epi16(_mm_add_epi16(a2, a1), pq);  // a2 + a1 + a0 + b0
        const __m128i n0 = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(s, _mm_add_epi16(a1, pq)), _mm_add_epi16(b1, four)),
            3);  // a2 + 2 a1 + 2 a0 + 2 b0 + b1 + 4
        const __m128i n1 = _mm_srli_epi16(_mm_add_epi16(s, two), 2);
        const __m128i n2 = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(s, _mm_slli_epi16(_mm_add_epi16(a3, a2), 1)), four), 3);
        const __m128i weak = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(a1, 1), a0), _mm_add_epi16(b1, two)), 2);
        auto select = [](__m128i mask, __m128i x, __m128i y) {
            return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
        };
        const __m128i on = _mm_and_si128(filter, strong);
        out[0] = select(filter, select(strong, n0, weak), a0);
        out[1] = select(on, n1, a1);
        out[2] = select(on, n2, a2);
    };
    __m128i po[3], qo[3];
    side(p3, p2, p1, p0, q1, sp, po);
    side(q3, q2, q1, q0, p1, sq, qo);
    r[3] = po[0];
    r[2] = po[1];
    r[1] = po[2];
    r[4] = qo[0];
    r[5] = qo[1];
    r[6] = qo[2];
}

// Strong filter across a vertical edge, 16 rows from q0p.
void StrongFilterVerticalSimd(uint8_t* q0p, int stride, int alpha, int beta) {
    AcrossVerticalEdge(q0p, stride, 16, [&](__m128i r[8]) { StrongLanes(r, alpha, beta); });
}

// Strong filter across a horizontal edge, 16 columns from q0p.
void StrongFilterHorizontalSimd(uint8_t* q0p, int stride, int alpha, int beta) {
    for (int g = 0; g < 16; g += 8) {
        uint8_t* base = q0p + g;
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = Load8(base + static_cast<ptrdiff_t>(i - 4) * stride);
        StrongLanes(r, alpha, beta);
        for (int i = 1; i < 7; ++i) Store8(base + static_cast<ptrdiff_t>(i - 4) * stride, r[i]);
    }
}

#endif

// Strength of a segment from the side data of the macroblock that owns it.
int Strength(const FilterSide& s, int boundary) {
    const int mv = (std::abs(s.mvx) > 2 || std::abs(s.mvy) > 2) ? 1 : 0;
    const int intra = s.type == 3 ? 1 : 0;
    const int coded = s.cbp != 0 ? 1 : 0;
    return mv + 2 * intra + coded + boundary;
}

}  // namespace

LoopFilterSlots g_loopFilterSlots{};

// Every decoder installs the same routines; the first one does it, once, so
// that decoders created on several threads never write the slots together.
void InstallLoopFilterSlots() {
    static const bool installed = [] {
        g_loopFilterSlots.strongVertical = StrongFilter;
        g_loopFilterSlots.strongHorizontal = StrongFilter;
        g_loopFilterSlots.normalVertical = NormalFilter;
        g_loopFilterSlots.normalHorizontal = NormalFilter;
        return true;
    }();
    (void)installed;
}

// The frame pass runs the normal filter in its vector form whatever CPU mode
// the decoder chose; the plain form in the slots gives the same samples.
void NormalVertical16(uint8_t* q0, int stride, int alpha, int beta, int tc0) {
#if defined(__SSE2__)
    NormalFilterVerticalSimd(q0, stride, 16, alpha, beta, tc0);
#else
    g_loopFilterSlots.normalVertical(q0, 1, stride, 16, alpha, beta, tc0);
#endif
}

void NormalHorizontal8(uint8_t* q0, int stride, int alpha, int beta, int tc0) {
#if defined(__SSE2__)
    NormalFilterHorizontalSimd(q0, stride, alpha, beta, tc0);
#else
    g_loopFilterSlots.normalHorizontal(q0, stride, 1, 8, alpha, beta, tc0);
#endif
}

// The strong filter likewise runs in its vector form where SSE2 is there.
void StrongVertical16(uint8_t* q0, int stride, int alpha, int beta, int tc0) {
#if defined(__SSE2__)
    (void)tc0;
    StrongFilterVerticalSimd(q0, stride, alpha, beta);
#else
    g_loopFilterSlots.strongVertical(q0, 1, stride, 16, alpha, beta, tc0);
#endif
}

void StrongHorizontal16(uint8_t* q0, int stride, int alpha, int beta, int tc0) {
#if defined(__SSE2__)
    (void)tc0;
    StrongFilterHorizontalSimd(q0, stride, alpha, beta);
#else
    g_loopFilterSlots.strongHorizontal(q0, stride, 1, 16, alpha, beta, tc0);
#endif
}

void LoopFilterPlane(uint8_t* y, int width, int height, int stride, const FilterSide* side, int mbw) {
    // Pass 1: vertical edges, macroblock row by row, left to right.
    for (int y0 = 0; y0 < height; y0 += 16) {
        for (int x = 8; x <= width - 8; x += 8) {
            const FilterSide& s = side[(y0 / 16) * mbw + x / 16];
            const int strength = Strength(s, x % 16 == 0 ? 1 : 0);
            if (strength == 0) continue;
            const int qp = s.qp, alpha = 8 * qp, beta = qp + 5;
            const int tc0 = std::max(0, qp + 2 * strength - 10);
            uint8_t* q0 = y + static_cast<ptrdiff_t>(y0) * stride + x;
            if (strength >= 4) StrongVertical16(q0, stride, alpha, beta, tc0);
            else NormalVertical16(q0, stride, alpha, beta, tc0);
        }
    }
    // Pass 2: horizontal edges, top to bottom, macroblock column by column.
    const int cols = (width + 15) / 16;
    for (int y0 = 8; y0 <= height - 8; y0 += 8) {
        for (int c = 0; c < cols; ++c) {
            const FilterSide& s = side[(y0 / 16) * mbw + c];
            const int strength = Strength(s, 0);
            if (strength == 0) continue;
            const int qp = s.qp, alpha = 8 * qp, beta = qp + 5;
            const int tc0 = std::max(0, qp + 2 * strength - 10);
            uint8_t* q0 = y + static_cast<ptrdiff_t>(y0) * stride + 16 * c;
            if (strength >= 4) {
                StrongHorizontal16(q0, stride, alpha, beta, tc0);
            } else {
                NormalHorizontal8(q0, stride, alpha, beta, tc0);
                NormalHorizontal8(q0 + 8, stride, alpha, beta, tc0);
            }
        }
    }
}

void CMpeg4DecoderCore::LoopFilter(DECODED_PICTURE* pic) {
    LoopFilterPlane(pic->Y, pic->width, pic->height, stride_, side_.data(), mbw_);
}

}  // namespace qel::m4v
