// Variable-length code tables of ISO/IEC 14496-2 (Annex B) as lookup tables on
// the top bits of the bit reader: a first level on 9 bits, and for the few
// prefixes of longer codes a second level on the remaining bits. The two
// levels answer exactly as one table on all the bits would, in a fraction of
// its memory (a 13-bit table would take 32 KiB and leave the caches between
// two pictures of a paced stream).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bit_reader.h"

namespace qel::m4v {

struct VlcEntry {  // four bytes, read as one word, so that a 13-bit table stays in 32 KiB
    int8_t v0 = 0;    // main value (level, type, size, motion code ...)
    int8_t v1 = 0;    // second value (run, cbpc ...)
    int8_t v2 = 0;    // third value (last ...)
    uint8_t len = 0;  // code length; 0 marks a code that no entry uses
};
static_assert(sizeof(VlcEntry) == 4);

class VlcTable {
public:
    struct Code {
        uint32_t code;
        uint8_t len;
        int16_t v0;
        int8_t v1;
        int8_t v2;
    };
    VlcTable(const Code* codes, size_t count, int bits, VlcEntry invalid);

    // Decodes one code. An unused prefix yields the table's invalid entry and
    // consumes `bits` bits (never zero, so loops over damaged data progress).
    const VlcEntry& Decode(BitReader& br) const {
        const VlcEntry& e = Entry(br.Peek(bits_));
        br.Skip(e.len);
        return e;
    }
    // The entry of the top `Bits()` bits as one word: v0 in bits 0-7, v1 in
    // 8-15, v2 in 16-23, the length in 24-31.
    uint32_t Packed(uint32_t topBits) const {
        uint32_t w;
        std::memcpy(&w, &Entry(topBits), sizeof w);
        return w;
    }
    int Bits() const { return bits_; }

private:
    // First-level entries of this length point to a second-level block:
    // v0 and v1 hold its offset.
    static constexpr uint8_t kSubLength = 0xFF;

    const VlcEntry& Entry(uint32_t topBits) const {
        const VlcEntry& e = first_[topBits >> subBits_];
        if (e.len != kSubLength) [[likely]] return e;
        const uint32_t offset = static_cast<uint8_t>(e.v0) | (static_cast<uint32_t>(static_cast<uint8_t>(e.v1)) << 8);
        return sub_[offset + (topBits & subMask_)];
    }

    int bits_;
    int subBits_ = 0;      // bits below the first level
    uint32_t subMask_ = 0;
    std::vector<VlcEntry> first_;
    std::vector<VlcEntry> sub_;
};

// Coefficient event of the TCOEF tables.
constexpr int8_t kTcoefEscape = -1;  // v2 of the escape entry

struct Tables {
    VlcTable mcbpcI;
    VlcTable mcbpcP;
    VlcTable cbpy;
    VlcTable dcSizeLum;
    VlcTable dcSizeChrom;
    VlcTable mvd;
    VlcTable tcoefIntra;  // v0 signed level, v1 run, v2 last (or kTcoefEscape); sign included
    VlcTable tcoefInter;
    VlcTable dmvLength;
    // LMAX[intra][last][run] and RMAX[intra][last][level] for the escapes.
    uint8_t lmax[2][2][64];
    uint8_t rmax[2][2][64];
};

const Tables& GetTables();

extern const uint8_t kScanZigzag[64];
extern const uint8_t kScanAltHorizontal[64];
extern const uint8_t kScanAltVertical[64];
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kDefaultInterMatrix[64];
extern const uint8_t kDcScalerLum[32];
extern const uint8_t kDcScalerChrom[32];
extern const uint8_t kChromaRound16[16];

}  // namespace qel::m4v
