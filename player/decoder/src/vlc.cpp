#include "vlc.h"

#include <algorithm>
#include <iterator>

namespace qel::m4v {

#include "m4v_tables_data.inc"

namespace {
// Bits of the first level.
constexpr int kFirstBits = 9;

bool SameEntry(const VlcEntry& a, const VlcEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

VlcTable::VlcTable(const Code* codes, size_t count, int bits, VlcEntry invalid) : bits_(bits) {
    // The whole table on all the bits first ...
    invalid.len = static_cast<uint8_t>(bits);
    std::vector<VlcEntry> full(size_t{1} << bits, invalid);
    for (size_t i = 0; i < count; ++i) {
        const Code& c = codes[i];
        const int free = bits - c.len;
        const uint32_t first = c.code << free;
        for (uint32_t k = 0; k < (1u << free); ++k) {
            VlcEntry& e = full[first + k];
            e.v0 = static_cast<int8_t>(c.v0);
            e.v1 = c.v1;
            e.v2 = c.v2;
            e.len = c.len;
        }
    }
    // ... then split: a block of the full table whose entries are all the
    // same (a code no longer than the first level, or no code) becomes one
    // first-level entry; any other block moves to the second level.
    subBits_ = std::max(bits - kFirstBits, 0);
    subMask_ = (1u << subBits_) - 1;
    const size_t block = size_t{1} << subBits_;
    first_.resize(full.size() >> subBits_);
    for (size_t p = 0; p < first_.size(); ++p) {
        const VlcEntry* b = &full[p << subBits_];
        if (std::all_of(b, b + block, [b](const VlcEntry& e) { return SameEntry(e, *b); })) {
            first_[p] = *b;
            continue;
        }
        const size_t offset = sub_.size();
        VlcEntry link;
        link.v0 = static_cast<int8_t>(offset & 0xFF);
        link.v1 = static_cast<int8_t>(offset >> 8);
        link.len = kSubLength;
        first_[p] = link;
        sub_.insert(sub_.end(), b, b + block);
    }
}

namespace {

// The coefficient tables carry the sign bit that follows each code: every
// event appears twice, with its level positive and negative.
template <size_t N>
VlcTable MakeTcoef(const VlcTable::Code (&codes)[N]) {
    std::vector<VlcTable::Code> all;
    for (const auto& c : codes) {
        all.push_back({c.code << 1, static_cast<uint8_t>(c.len + 1), c.v0, c.v1, c.v2});
        all.push_back({(c.code << 1) | 1, static_cast<uint8_t>(c.len + 1), static_cast<int16_t>(-c.v0), c.v1, c.v2});
    }
    all.push_back({0x3, 7, 0, 0, kTcoefEscape});  // escape 0000 011
    // An unused prefix ends the block (last = 1) with a zero level.
    return VlcTable(all.data(), all.size(), 13, VlcEntry{0, 0, 1, 0});
}

template <size_t N>
void FillMax(const VlcTable::Code (&codes)[N], uint8_t lmax[2][64], uint8_t rmax[2][64]) {
    for (const auto& c : codes) {
        const int last = c.v2, run = c.v1, level = c.v0;
        lmax[last][run] = static_cast<uint8_t>(std::max<int>(lmax[last][run], level));
        rmax[last][level] = static_cast<uint8_t>(std::max<int>(rmax[last][level], run));
    }
}

Tables BuildTables() {
    Tables t{
        VlcTable(kMcbpcI, std::size(kMcbpcI), 9, VlcEntry{3, 0, 0, 0}),
        VlcTable(kMcbpcP, std::size(kMcbpcP), 9, VlcEntry{0, 0, 0, 0}),
        VlcTable(kCbpy, std::size(kCbpy), 6, VlcEntry{0, 0, 0, 0}),
        VlcTable(kDcSizeLum, std::size(kDcSizeLum), 11, VlcEntry{0, 0, 0, 0}),
        VlcTable(kDcSizeChrom, std::size(kDcSizeChrom), 12, VlcEntry{0, 0, 0, 0}),
        VlcTable(kMvd, std::size(kMvd), 13, VlcEntry{0, 0, 0, 0}),
        MakeTcoef(kTcoefIntra),
        MakeTcoef(kTcoefInter),
        VlcTable(kDmvLength, std::size(kDmvLength), 12, VlcEntry{0, 0, 0, 0}),
        {},
        {},
    };
    for (auto& a : t.lmax) for (auto& b : a) std::fill(std::begin(b), std::end(b), 0);
    for (auto& a : t.rmax) for (auto& b : a) std::fill(std::begin(b), std::end(b), 0);
    FillMax(kTcoefInter, t.lmax[0], t.rmax[0]);
    FillMax(kTcoefIntra, t.lmax[1], t.rmax[1]);
    return t;
}

}  // namespace

const Tables& GetTables() {
    // Built on first use and never destroyed: decode threads may still read
    // the tables while a process that ends with players running runs its
    // static destructors.
    static const Tables* const tables = new Tables(BuildTables());
    return *tables;
}

}  // namespace qel::m4v
