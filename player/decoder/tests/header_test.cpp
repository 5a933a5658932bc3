// Stream headers, refusals, the decoding interface and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decoder_test_util.h"

namespace {

using namespace m4vtest;

constexpr int kW = 176, kH = 144, kCols = kW / 16, kRows = kH / 16;

int Level(int mx, int my, int n) { return 60 + 7 * ((mx + 2 * my + 3 * n) % 19); }

// VOL + one DC-only I-VOP (+ optional further VOP bytes).
std::vector<uint8_t> IntraStream(const VolParams& vol, int quant = 4) {
    BitWriter w;
    WriteVol(w, vol);
    VopParams v;
    v.quant = quant;
    WriteVopHeader(w, v);
    WriteIntraDcMacroblocks(w, vol.width / 16, vol.height / 16, Level);
    w.Stuff();
    return w.Bytes();
}

VolParams SmallVol() {
    VolParams v;
    v.width = kW;
    v.height = kH;
    return v;
}

class Decoder {
public:
    explicit Decoder(int w = 704, int h = 576, uint8_t* memory = nullptr)
        : planes_(static_cast<size_t>(704) * 576 * 3 / 2, 0x5A), dec_(DecoderCreate(w, h, memory, 405504, 506880, 704, 352)) {
        AimAtPlanes();
    }
    ~Decoder() { DecoderDestroy(dec_); }
    int Decode(const std::vector<uint8_t>& d, unsigned flags = 0) {
        // A picture handed out in place named the decoder's planes.
        if (flags & DECODE_IN_PLACE) AimAtPlanes();
        return DecoderDecode(dec_, d.data(), static_cast<int>(d.size()), 0, flags, &out_);
    }
    int Flush() { return DecoderDecode(dec_, nullptr, 0, 0, 0, &out_); }
    const DECODE_OUTPUT& Out() const { return out_; }
    std::vector<uint8_t>& Planes() { return planes_; }

private:
    void AimAtPlanes() {
        out_.planeY = planes_.data();
        out_.planeV = planes_.data() + 405504;
        out_.planeU = planes_.data() + 506880;
        out_.strideY = 704;
        out_.strideU = out_.strideV = 352;
    }
    std::vector<uint8_t> planes_;
    CMpeg4Decoder* dec_;
    DECODE_OUTPUT out_{};
};

// ---------------------------------------------------------------------------
// Refused VOLs and VOPs.

struct Refusal {
    const char* name;
    void (*edit)(VolParams&);
};

class RefusedVol : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedVol, ConsumesNothingAndGivesNoPicture) {
    VolParams vol = SmallVol();
    GetParam().edit(vol);
    Decoder d;
    EXPECT_EQ(d.Decode(IntraStream(vol)), 0);
    EXPECT_EQ(d.Out().ready, 0);
    d.Flush();
    EXPECT_EQ(d.Out().ready, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RefusedVol,
    ::testing::Values(Refusal{"BinaryShape", [](VolParams& v) { v.shape = 1; }},
                      Refusal{"OverlappedMotion", [](VolParams& v) { v.obmcDisable = false; }},
                      Refusal{"ComplexityMethod2", [](VolParams& v) { v.complexityMethod = 2; }},
                      Refusal{"LargerThanOutputPlanes", [](VolParams& v) { v.width = 720; }},
                      Refusal{"ZeroHeight", [](VolParams& v) { v.height = 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused VOL while another one is in force (a damaged repeat) is passed
// over: the VOPs after it decode with the VOL in force, each to a picture.
TEST_P(RefusedVol, RepeatIsPassedOverAndItsVopsDecode) {
    VolParams bad = SmallVol();
    GetParam().edit(bad);
    BitWriter w;
    WriteVol(w, SmallVol());
    for (int k = 0; k < 2; ++k) {
        if (k) WriteVol(w, bad);
        VopParams v;
        v.increment = k;
        WriteVopHeader(w, v);
        WriteIntraDcMacroblocks(w, kCols, kRows, Level);
    }
    const auto pics = DecodeStream(w.Bytes());
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[0].width, kW);
    EXPECT_EQ(pics[1].yuv, pics[0].yuv);
}

TEST(RefusedVop, DataPartitioningDecodesNothing) {
    VolParams vol = SmallVol();
    vol.dataPartitioned = true;
    const auto s = IntraStream(vol);
    Decoder d;
    EXPECT_EQ(d.Decode(s), static_cast<int>(s.size()));
    d.Flush();
    EXPECT_EQ(d.Out().ready, 0);
}

TEST(ComplexityEstimation, VersionOneHeadersAreSkipped) {
    VolParams vol = SmallVol();
    vol.complexityMethod = 0;
    // The VOP carries the 22 estimation values when any flag is set.
    BitWriter w;
    WriteVol(w, vol);
    w.StartCode(0xB6);
    w.Put(0, 2);
    w.PutCode("0 1 00000 1 1");  // time, coded
    w.Put(0, 13 * 8 + 4 + 8 * 8);
    w.Put(0, 3);
    w.Put(4, 5);
    WriteIntraDcMacroblocks(w, kCols, kRows, Level);
    w.Stuff();
    const auto pics = DecodeStream(w.Bytes());
    const auto plain = DecodeStream(IntraStream(SmallVol()));
    ASSERT_EQ(pics.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(pics[0].yuv, plain[0].yuv);
}

// ---------------------------------------------------------------------------
// Picture memory and the copy-out.

TEST(PictureMemory, VolThatDoesNotFitTheCallersMemoryIsRefused) {
    std::vector<uint8_t> memory(DECODER_PICTURE_MEMORY_SIZE);
    VolParams big;
    big.width = 1280;
    big.height = 720;
    Decoder d(0, 0, memory.data());
    EXPECT_EQ(d.Decode(IntraStream(big)), 0);
    VolParams fits;
    fits.width = 1024;
    fits.height = 768;
    const auto s = IntraStream(fits);
    EXPECT_EQ(d.Decode(s), static_cast<int>(s.size()));
}

TEST(PictureMemory, CallersMemoryGivesTheSamePictures) {
    const auto stream = ReadFile(CorpusDir() + "/asp_d1.m4v");
    const auto own = DecodeStream(stream);
    std::vector<uint8_t> memory(DECODER_PICTURE_MEMORY_SIZE);
    Decoder d(704, 576, memory.data());
    size_t pos = 0, frame = 0;
    while (pos < stream.size()) {
        const std::vector<uint8_t> rest(stream.begin() + static_cast<ptrdiff_t>(pos), stream.end());
        const int used = d.Decode(rest);
        if (d.Out().ready) {
            ASSERT_LT(frame, own.size());
            EXPECT_TRUE(std::equal(own[frame].Y(), own[frame].Y() + 704, d.Planes().data())) << frame;
            ++frame;
        }
        ASSERT_GT(used, 0);
        pos += static_cast<size_t>(used);
    }
    d.Flush();
    EXPECT_EQ(frame + (d.Out().ready ? 1 : 0), own.size());
}

TEST(CopyOut, SmallPictureFillsTopLeftOfLargePlanesOnly) {
    const auto s = IntraStream(SmallVol());
    Decoder d;
    d.Decode(s);
    EXPECT_EQ(d.Out().ready, 0);  // the first VOP gives no picture
    d.Flush();
    ASSERT_EQ(d.Out().ready, 1);
    EXPECT_EQ(d.Out().width, kW);
    EXPECT_EQ(d.Out().height, kH);
    const auto& p = d.Planes();
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 704; ++x) {
            if (x >= kW || y >= kH) {
                ASSERT_EQ(p[static_cast<size_t>(y) * 704 + x], 0x5A) << x << "," << y;
            }
        }
    }
    for (size_t plane : {size_t{405504}, size_t{506880}}) {
        for (int y = 0; y < 288; ++y) {
            for (int x = 0; x < 352; ++x) {
                if (x >= kW / 2 || y >= kH / 2) {
                    ASSERT_EQ(p[plane + static_cast<size_t>(y) * 352 + x], 0x5A);
                }
            }
        }
    }
    EXPECT_EQ(p[0], Level(0, 0, 0));
}

TEST(Repeat, BeforeAnyPictureGivesNothing) {
    Decoder d;
    EXPECT_EQ(d.Decode({}, DECODE_REPEAT), 0);
    EXPECT_EQ(d.Out().ready, 0);
}

TEST(Repeat, CopiesTheLastPictureAgain) {
    const auto stream = ReadFile(CorpusDir() + "/sp_cif.m4v");
    Decoder d;
    size_t pos = 0;
    int pictures = 0;
    while (pictures < 3) {
        const std::vector<uint8_t> rest(stream.begin() + static_cast<ptrdiff_t>(pos), stream.end());
        pos += static_cast<size_t>(d.Decode(rest));
        pictures += d.Out().ready;
    }
    const std::vector<uint8_t> before = d.Planes();
    std::fill(d.Planes().begin(), d.Planes().end(), 0x5A);
    EXPECT_EQ(d.Decode({}, DECODE_REPEAT), 0);
    EXPECT_EQ(d.Out().ready, 1);
    EXPECT_EQ(d.Planes(), before);
}

// ---------------------------------------------------------------------------
// Consumed byte counts and picture order.

TEST(ConsumedBytes, StopAtTheEndOfTheFirstVop) {
    const auto vop = IntraStream(SmallVol());
    auto data = vop;
    const std::vector<uint8_t> next = {0, 0, 1, 0xB6, 0x40, 0x12, 0x34};
    data.insert(data.end(), next.begin(), next.end());
    Decoder d;
    const int used = d.Decode(data);
    EXPECT_GE(used, static_cast<int>(vop.size()) - 1);
    EXPECT_LE(used, static_cast<int>(vop.size()));
}

TEST(ConsumedBytes, DataWithoutVopIsConsumedWhole) {
    BitWriter w;
    WriteVol(w, SmallVol());
    const auto s = w.Bytes();
    Decoder d;
    EXPECT_EQ(d.Decode(s), static_cast<int>(s.size()));
}

TEST(Quantiser, ZeroIsRaisedToOne) {
    const auto q0 = DecodeStream(IntraStream(SmallVol(), 0));
    const auto q1 = DecodeStream(IntraStream(SmallVol(), 1));
    ASSERT_EQ(q0.size(), 1u);
    ASSERT_EQ(q1.size(), 1u);
    EXPECT_EQ(q0[0].yuv, q1[0].yuv);
}

TEST(Quantiser, AboveThirtyOneIsClipped) {
    VolParams wide = SmallVol();
    wide.quantPrecision = 6;
    BitWriter w;
    WriteVol(w, wide);
    VopParams v;
    v.quant = 45;
    v.quantBits = 6;
    WriteVopHeader(w, v);
    WriteIntraDcMacroblocks(w, kCols, kRows, Level);
    w.Stuff();
    const auto clipped = DecodeStream(w.Bytes());
    const auto q31 = DecodeStream(IntraStream(SmallVol(), 31));
    ASSERT_EQ(clipped.size(), 1u);
    ASSERT_EQ(q31.size(), 1u);
    EXPECT_EQ(clipped[0].yuv, q31[0].yuv);
}

TEST(SizeChange, HeldPictureIsOutputBeforeTheNewLayout) {
    const auto d1 = ReadFile(CorpusDir() + "/sp_d1.m4v");
    Decoder d;
    size_t pos = 0;
    for (int calls = 0; calls < 3; ++calls) {
        const std::vector<uint8_t> rest(d1.begin() + static_cast<ptrdiff_t>(pos), d1.end());
        pos += static_cast<size_t>(d.Decode(rest));
    }
    // One call gives the held picture of the old size and decodes the new
    // size's I-VOP, so a caller that hands over each frame once loses none.
    const auto small = IntraStream(SmallVol());
    EXPECT_GT(d.Decode(small), 0);
    ASSERT_EQ(d.Out().ready, 1);
    EXPECT_EQ(d.Out().width, 704);
    d.Flush();
    ASSERT_EQ(d.Out().ready, 1);
    EXPECT_EQ(d.Out().width, kW);
}

// ---------------------------------------------------------------------------
// Pictures handed out in place.

struct KeepCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool keeps;
};

TEST(InPlace, OnlyBytesWithAVolHeaderMayLayThePicturesOutAnew) {
    const KeepCase cases[] = {
        {"empty", {}, true},
        {"vop", {0, 0, 1, 0xB6, 0x10, 0, 0, 1}, true},
        {"vol", {0, 0, 1, 0x20, 0x08}, false},
        {"last vol code", {0, 0, 1, 0x2F}, false},
        {"vol after a long prefix", {0, 0, 0, 0, 1, 0x25}, false},
        {"vol after a vop", {0, 0, 1, 0xB6, 0x40, 0, 0, 1, 0x21, 0}, false},
        {"codes beside the vol range", {0, 0, 1, 0x1F, 0, 0, 1, 0x30, 0, 0, 1, 0xB0}, true},
        {"short prefix", {0, 1, 0x20, 0x00, 0x01, 0x20}, true},
        {"prefix without a code", {0x55, 0, 0, 1}, true},
    };
    for (const KeepCase& c : cases) {
        EXPECT_EQ(DecoderKeepsPictures(c.bytes.data(), static_cast<int>(c.bytes.size())), c.keeps) << c.name;
    }
}

// The same stream, a new size at the end, decoded with copies and in place:
// the same pictures, and the call with the VOL of the new size copies.
TEST(InPlace, PicturesEqualTheCopiesAndVolBytesAreCopied) {
    auto stream = ReadFile(CorpusDir() + "/asp_d1.m4v");
    const auto small = IntraStream(SmallVol());
    Decoder copied;
    Decoder placed;
    size_t pos = 0;
    int pictures = 0;
    bool smallFed = false;
    while (!smallFed) {
        std::vector<uint8_t> rest(stream.begin() + static_cast<ptrdiff_t>(pos), stream.end());
        if (rest.empty()) {
            rest = small;
            smallFed = true;
        }
        const int used = copied.Decode(rest);
        ASSERT_EQ(placed.Decode(rest, DECODE_IN_PLACE), used);
        const DECODE_OUTPUT& o = placed.Out();
        ASSERT_EQ(o.ready, copied.Out().ready);
        pos += static_cast<size_t>(used);
        if (!o.ready) continue;
        ++pictures;
        const bool copy = !DecoderKeepsPictures(rest.data(), static_cast<int>(rest.size()));
        EXPECT_EQ(o.planeY == placed.Planes().data(), copy) << pictures;
        ASSERT_EQ(o.width, copied.Out().width);
        ASSERT_EQ(o.height, copied.Out().height);
        const uint8_t* want = copied.Planes().data();
        for (int y = 0; y < o.height; ++y) {
            ASSERT_EQ(std::memcmp(o.planeY + static_cast<ptrdiff_t>(y) * o.strideY, want + y * 704, o.width), 0) << pictures;
        }
        for (int y = 0; y < o.height / 2; ++y) {
            ASSERT_EQ(std::memcmp(o.planeV + static_cast<ptrdiff_t>(y) * o.strideV, want + 405504 + y * 352, o.width / 2), 0) << pictures;
            ASSERT_EQ(std::memcmp(o.planeU + static_cast<ptrdiff_t>(y) * o.strideU, want + 506880 + y * 352, o.width / 2), 0) << pictures;
        }
    }
    EXPECT_GT(pictures, 10);
}

// ---------------------------------------------------------------------------
// Video packets.

// A P-VOP of not-coded macroblocks in three packets: macroblocks 0, 50-69 and
// 80-98. The second packet's header extension switches to f_code 2, which
// lengthens the third packet's resync marker. Macroblocks no packet reaches
// keep the content of the (black) picture record.
std::vector<uint8_t> PacketStream(bool quarterSample, int firstMarkerBits, bool marked) {
    VolParams vol = SmallVol();
    vol.quarterSample = quarterSample;
    BitWriter w;
    WriteVol(w, vol);
    if (marked) {
        w.StartCode(0xB2);
        for (char ch : std::string("XviD0050")) w.Put(static_cast<uint8_t>(ch), 8);
    }
    WriteIntraAndPHeader(w, kCols, kRows, Level);
    w.PutBit(1);
    auto packet = [&](int markerBits, int first, int count, bool extension) {
        w.Stuff();
        w.Put(1, markerBits);
        w.Put(static_cast<uint32_t>(first), 7);
        w.Put(4, 5);
        w.PutBit(extension ? 1 : 0);
        if (extension) w.PutCode("0 1 00001 1 01 000 010");  // time, P, threshold, f_code 2
        for (int k = 0; k < count; ++k) w.PutBit(1);
    };
    packet(firstMarkerBits, 50, 20, true);
    packet(16 + 2 + (marked && quarterSample ? 1 : 0), 80, 19, false);
    w.Stuff();
    return w.Bytes();
}

bool MacroblockIs(const Picture& p, int mb, const Picture* source) {
    const int x0 = (mb % kCols) * 16, y0 = (mb / kCols) * 16;
    for (int y = y0; y < y0 + 16; ++y)
        for (int x = x0; x < x0 + 16; ++x)
            if (p.Y()[y * kW + x] != (source ? source->Y()[y * kW + x] : 0)) return false;
    return true;
}

struct PacketCase {
    const char* name;
    bool quarterSample;
    int markerBits;
    bool recognised;
    bool marked;  // user data of the devices' encoder, which writes longer markers
};

class VideoPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(VideoPackets, ResyncMarkerLength) {
    const PacketCase& c = GetParam();
    const auto pics = DecodeStream(PacketStream(c.quarterSample, c.markerBits, c.marked));
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_TRUE(MacroblockIs(pics[1], 0, &pics[0]));
    if (!c.recognised) {
        EXPECT_FALSE(MacroblockIs(pics[1], 1, nullptr) && MacroblockIs(pics[1], 49, nullptr));
        return;
    }
    for (int mb = 1; mb < 99; ++mb) {
        const bool reached = (mb >= 50 && mb < 70) || mb >= 80;
        EXPECT_TRUE(MacroblockIs(pics[1], mb, reached ? &pics[0] : nullptr)) << "macroblock " << mb;
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, VideoPackets,
                         ::testing::Values(PacketCase{"HalfSample17", false, 17, true, false},
                                           PacketCase{"QuarterSample17", true, 17, true, false},
                                           PacketCase{"QuarterSample18", true, 18, true, false},
                                           PacketCase{"MarkedQuarterSample18", true, 18, true, true},
                                           PacketCase{"HalfSample19NotRecognised", false, 19, false, false},
                                           PacketCase{"QuarterSample16NotRecognised", true, 16, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The devices' marker for quarter-sample motion with f_code 7 is 24 bits: 00
// 00 01 and the packet header, which is no start code.
TEST(VideoPacketMarker, TwentyFourBitsAreNoStartCode) {
    VolParams vol = SmallVol();
    vol.quarterSample = true;
    BitWriter w;
    WriteVol(w, vol);
    WriteIntraAndPHeader(w, kCols, kRows, Level, 7);
    w.PutBit(1);
    w.Stuff();
    w.Put(1, 24);
    w.Put(50, 7);
    w.Put(4, 5);
    w.PutBit(0);
    for (int k = 50; k < 99; ++k) w.PutBit(1);
    w.Stuff();
    const auto pics = DecodeStream(w.Bytes());
    ASSERT_EQ(pics.size(), 2u);
    for (int mb = 0; mb < 99; ++mb)
        EXPECT_TRUE(MacroblockIs(pics[1], mb, mb == 0 || mb >= 50 ? &pics[0] : nullptr)) << "macroblock " << mb;
}

// ---------------------------------------------------------------------------
// Motion vectors far outside the picture are clamped to its padded border.

TEST(VectorClamp, FortyPixelsLeftOfColumnZeroIsUsedAsSixteen) {
    BitWriter w;
    WriteVol(w, SmallVol());
    WriteIntraAndPHeader(w, kCols, kRows, Level, 3);
    // Macroblock 0: inter, no coefficients, vector (-80, 0) half samples:
    // motion_code -20 with residual 3 at f_code 3.
    w.PutCode("0 1 11");
    PutMotionCode(w, -20);
    w.Put(3, 2);
    PutMotionCode(w, 0);
    for (int k = 1; k < kCols * kRows; ++k) w.PutBit(1);
    w.Stuff();
    const auto pics = DecodeStream(w.Bytes());
    ASSERT_EQ(pics.size(), 2u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(pics[1].Y()[y * kW + x], pics[0].Y()[y * kW]) << x << "," << y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pics[1].U()[y * kW / 2 + x], pics[0].U()[y * kW / 2]) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Damaged input never makes the decoder leave its buffers or hang.

class PacketNumber : public ::testing::TestWithParam<int> {};

// A packet header naming a macroblock beyond the VOP (or behind the ones
// decoded) ends the VOP; the macroblocks decoded stay.
TEST_P(PacketNumber, OutsideTheVopOrderEndsIt) {
    VolParams vol = SmallVol();
    BitWriter w;
    WriteVol(w, vol);
    VopParams v;
    WriteVopHeader(w, v);
    WriteIntraDcMacroblocks(w, 1, 1, Level);
    w.Stuff();               // stuffing before the resync marker
    w.Put(1, 17);            // resync marker of an I-VOP
    w.Put(static_cast<uint32_t>(GetParam()), 7);  // macroblock_number
    w.Put(4, 5);
    w.Put(0, 1);
    for (int i = 0; i < 64; ++i) w.Put(0xA5, 8);
    const auto pics = DecodeStream(w.Bytes());
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].Y()[0], Level(0, 0, 0));
    EXPECT_EQ(pics[0].Y()[16], 0);  // macroblock 1 not reached
}

INSTANTIATE_TEST_SUITE_P(Numbers, PacketNumber, ::testing::Values(127, 99, 0));

class DamagedCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedCorpus, TruncatedAndCorruptedStreamsDecodeWhatTheyCan) {
    const auto stream = ReadFile(CorpusDir() + "/" + GetParam() + ".m4v");
    ASSERT_FALSE(stream.empty());
    std::mt19937 rng(1234);
    for (int round = 0; round < 12; ++round) {
        auto bad = stream;
        bad.resize(std::uniform_int_distribution<size_t>(1, stream.size())(rng));
        const int flips = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int i = 0; i < flips; ++i) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bad.size() - 1)(rng);
            bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << (rng() % 8)));
        }
        if (round % 3 == 0) {  // random bytes behind a copied header
            for (size_t i = bad.size() / 2; i < bad.size(); ++i) bad[i] = static_cast<uint8_t>(rng());
        }
        const auto pics = DecodeStream(bad);
        for (const auto& p : pics) {
            EXPECT_LE(p.width, 704);
            EXPECT_LE(p.height, 576);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedCorpus,
                         ::testing::Values("sp_cif", "asp_cif", "interlaced_d1", "packets_cif", "matrix_cif"));

// VOP start codes the decoder can see: each one must give a picture.
size_t CountVops(const std::vector<uint8_t>& s) {
    size_t n = 0;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6) ++n;
    return n;
}

class DamagedPackets : public ::testing::TestWithParam<const char*> {};

// Bits flipped in and around the packet headers (the zero runs of resync
// markers and the bytes after them) and in VOP headers, the stream cut
// anywhere after its first VOP: still one picture per VOP.
TEST_P(DamagedPackets, OnePicturePerVop) {
    const auto stream = ReadFile(CorpusDir() + "/" + GetParam() + ".m4v");
    ASSERT_FALSE(stream.empty());
    size_t firstVop = 0;
    while (firstVop + 4 < stream.size() &&
           !(stream[firstVop] == 0 && stream[firstVop + 1] == 0 && stream[firstVop + 2] == 1 &&
             stream[firstVop + 3] == 0xB6))
        ++firstVop;
    std::vector<size_t> headers;  // packet and VOP headers after the first VOP
    for (size_t i = firstVop + 4; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] != 0) headers.push_back(i);
    ASSERT_GT(headers.size(), 20u);
    std::mt19937 rng(4321);
    for (int round = 0; round < 16; ++round) {
        auto bad = stream;
        for (int k = 0; k < 6; ++k) {
            const size_t at = headers[rng() % headers.size()] + rng() % 8;
            if (at < bad.size()) bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << (rng() % 8)));
        }
        if (round % 2) bad.resize(firstVop + 5 + rng() % (bad.size() - firstVop - 5));
        EXPECT_EQ(DecodeStream(bad).size(), CountVops(bad)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedPackets,
                         ::testing::Values("pk_sp_cif", "pk_bf_life", "pk_qpel_bf_ps_cif", "pk_il_bf_mandel",
                                           "pk_mv4_ps_life"));

TEST(Damage, RandomBytesWithStartCodes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        BitWriter w;
        WriteVol(w, SmallVol());
        std::vector<uint8_t> data = w.Bytes();
        for (int i = 0; i < 3000; ++i) {
            if (rng() % 200 == 0) {
                data.insert(data.end(), {0, 0, 1, static_cast<uint8_t>(rng() % 2 ? 0xB6 : rng())});
            } else {
                data.push_back(static_cast<uint8_t>(rng()));
            }
        }
        DecodeStream(data);
    }
}

}  // namespace
