// The decoding context of the MPEG-4 video decoder: stream headers, picture
// memory and roles, the macroblock layer and the VOP loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "qel/dsp/dsp.h"
#include "vlc.h"

namespace qel::m4v {

// Formats a diagnostic and hands it to the installed sink (qel_decoder.h).
void DecoderMessage(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Allocation failure inside the decoder: carries the area's tag and size.
class DQX_EXCEPTION {
public:
    DQX_EXCEPTION(const char* tag, size_t bytes);
    virtual ~DQX_EXCEPTION() = default;
    // Reports "Malloc failure [n bytes]" and the tag as a diagnostic.
    virtual void Report() const;
    std::string Text() const;
    size_t Bytes() const;
};

enum VopType : int { kVopI = 0, kVopP = 1, kVopB = 2, kVopS = 3 };

// Results of reading a VOL header.
enum VolResult : int {
    kVolRefused = 0,   // a tool or size the decoder does not take
    kVolAccepted = 1,
    kVolHeld = 2,      // a new picture size waits until the held picture was taken
};

// Position of the next start-code prefix (00 00 01) at or after `from`, or n.
size_t NextStartCode(const uint8_t* data, size_t from, size_t n);

struct MotionVector {
    int16_t x = 0;
    int16_t y = 0;
};

// Per-macroblock record of a reference picture, read by the B-VOPs after it.
struct MbInfo {
    uint8_t kind;       // 0 not coded, 1 intra, 3 inter (one vector), 5 inter (four vectors)
    uint8_t fieldBits;  // bit 0 field prediction, bits 1 and 2 the field selects
    uint8_t reserved[2];
    MotionVector fieldMv[2];  // top and bottom field vectors of a field-predicted macroblock
};
enum : uint8_t { kKindNotCoded = 0, kKindIntra = 1, kKindInter = 3, kKindInter4 = 5 };

// Side data of one macroblock for the in-loop filter.
struct FilterSide {
    int32_t qp;
    int16_t mvx;
    int16_t mvy;
    int32_t type;  // 0 inter, 1 inter+q, 2 inter 4v, 3 intra, 4 intra+q, 6 not coded
    int32_t cbp;
};
static_assert(sizeof(FilterSide) == 16);

// DC/AC predictor of one 8x8 block: quantiser, DC x DC scaler, first row
// and first column of quantised levels.
struct PredRecord {
    int16_t qp;
    int16_t dc;
    int16_t row[7];
    int16_t col[7];
};

struct DECODED_PICTURE {
    uint8_t* Y = nullptr;
    uint8_t* U = nullptr;
    uint8_t* V = nullptr;
    int32_t state = -1;  // coding type of the VOP in it; -1 free or handed out
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    MotionVector* motionField = nullptr;
    double time = 0.0;
    int64_t ticks = 0;
    MbInfo* mbInfo = nullptr;
    int32_t quantiser = 0;
};

struct VolHeader {
    int id = -1;
    int verid = 1;
    int lowDelay = 1;
    int shape = 0;
    int timeResolution = 25;
    int timeBits = 5;
    int fixedIncrement = 0;
    int width = 0;
    int height = 0;
    int interlaced = 0;
    int spriteEnable = 0;
    int warpingPoints = 0;
    int warpingAccuracy = 0;
    int brightnessChange = 0;
    int lowLatencySprite = 0;
    int not8Bit = 0;
    int quantPrecision = 5;
    int bitsPerPixel = 8;
    int quantType = 0;
    int quarterSample = 0;
    int complexityEstimation = 0;  // flag groups as one word; nonzero when any flag is set
    int complexityDisabled = 1;
    int resyncMarkers = 1;
    int dataPartitioned = 0;
    int reversibleVlc = 0;
    int newpred = 0;
    int reducedResolution = -1;  // -1 disabled, 0 enabled by the VOL
    int scalability = -1;
};

struct VopHeader {
    int type = kVopI;
    int64_t ticks = 0;
    int rounding = 0;
    int reduced = 0;
    int dcThreshold = 512;
    int topFieldFirst = 0;
    int alternateScan = 0;
    int quant = 1;
    int fcodeForward = 1;
    int fcodeBackward = 1;
    int warp[4][2] = {};
    int brightness = 0;  // brightness change factor of an S-VOP, kept but not applied; 0 for none
};

// Number of bits needed for `value`.
inline int BitsFor(unsigned value) {
    int n = 0;
    for (; value; value >>= 1) ++n;
    return n;
}

// Quantiser threshold of intra_dc_vlc_thr from which intra DC comes with the
// coefficient codes.
inline constexpr int kDcThresholds[8] = {512, 13, 15, 17, 19, 21, 23, 0};

// Chroma vector component from the sum of four luma vector components, in
// half samples (the standard's sixteenth-sample rounding).
inline int ChromaFromSum(int s) { return (s >> 4) * 2 + kChromaRound16[s & 15]; }

// Picture pointers of one macroblock.
struct MbDest {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

// A run of records inside the picture memory.
template <typename T>
struct Area {
    T* p = nullptr;
    size_t n = 0;
    T& operator[](size_t i) const { return p[i]; }
    T* data() const { return p; }
    T* begin() const { return p; }
    T* end() const { return p + n; }
};

struct Block64 {
    alignas(16) int16_t v[64];
};

// Macroblock context: one per VOP decode.
struct MbContext {
    int mbx = 0, mby = 0, index = 0;
    int locatedIndex = -2, locatedCols = 0;  // the macroblock Locate last placed, and its grid
    int packetStart = 0;   // index of the first macroblock of the current video packet
    int quant = 1;
    int dcVlcQuant = 1;    // quantiser compared with the intra DC VLC threshold
    int type = 0;          // derived_mb_type 0..4
    int cbp = 0;
    int acPred = 0;
    int mcsel = 0;
    int dctType = 0;
    int fieldPred = 0;
    int fieldSel[2] = {0, 0};      // forward field selects
    int fieldSelB[2] = {0, 0};     // backward field selects (B-VOPs)
    int rowMask[6] = {};
    uint32_t resyncLengths = 0;    // bit L: resync markers of L bits accepted (0: none)
    bool dquantApplied = false;
    MotionVector mv[4];            // decoded vectors (blocks, or two field vectors)
    Block64 scratch;
    Block64 blocks[6];
};

class CMpeg4DecoderCore {
public:
    CMpeg4DecoderCore(uint8_t* pictureMemory, int maxWidth, int maxHeight);
    ~CMpeg4DecoderCore();
    CMpeg4DecoderCore(const CMpeg4DecoderCore&) = delete;
    CMpeg4DecoderCore& operator=(const CMpeg4DecoderCore&) = delete;

    int Decode(const uint8_t* data, int length, int* quantiserOut, int* markerOut);
    int SetCpuMode(int mode);

    int FrameCount() const { return frameCounter_; }
    bool PictureReady() const { return output_ != nullptr; }
    // Copies the waiting picture record, marks it handed out and clears it.
    void TakePicture(DECODED_PICTURE* out);
    uint8_t* SwapUserData(uint8_t* memory);
    void SetDebugLevel(int level) { debugLevel_ = level; }
    int FilterMarker() const { return filterMarker_; }

private:
    // ---- headers (headers.cpp)
    int ReadVol(BitReader& br);
    void ReadVisualObject(BitReader& br);
    void ReadUserData(const uint8_t* p, size_t n, int* markerOut);
    bool ReadWarpingPoints(BitReader& br, int (*warp)[2]);
    // Returns true when the VOP ended a picture.
    // `available` bytes follow the VOP start code (the reader stops at the next start code).
    bool DecodeVop(BitReader& br, int* quantiserOut, size_t available);
    void RestoreVopDefaults();
    bool LayoutPictures(int width, int height);
    void ReleaseMemory();
    void SetQuantType(int type);
    void LoadMatrix(const uint8_t* zigzagValues, bool intra);
    void FinishOutput(int vopType);

    // ---- macroblock layer (macroblock.cpp)
    void StartVop(MbContext& mb, int mbCols);
    void StartPacket(MbContext& mb);
    uint32_t ResyncLengths() const;
    bool ResyncCheck(BitReader& br, MbContext& mb, int mbCols, int mbCount);
    void ClearPredictors();
    void DecodeIntraBlocks(BitReader& br, MbContext& mb);
    void ResetPredictors(const MbContext& mb);
    int DecodeInterBlock(BitReader& br, int16_t* block, const uint8_t* scan);
    int DecodeMvComponent(BitReader& br, int fcode, int pred) const;
    MotionVector PredictMv(const MbContext& mb, int block) const;
    void ReadIntraHeader(BitReader& br, MbContext& mb);
    bool ReadPHeader(BitReader& br, MbContext& mb);  // false: not coded
    void ReadPVectors(BitReader& br, MbContext& mb);
    void ApplyDquant(MbContext& mb, int delta);
    void DecodeInterBlocks(BitReader& br, MbContext& mb);
    const uint8_t* InterScan() const;

    // ---- VOP loops and prediction (vop.cpp)
    MbDest Locate(MbContext& mb, int cols, int size) const;
    void DecodeIVop(BitReader& br);
    void DecodePVop(BitReader& br);
    void DecodeBVop(BitReader& br);
    void NextBMacroblock(BitReader& br, MbContext& mb, int count);
    // Ticks of one frame period: the VOL's fixed increment, else the
    // smallest step seen between the times of two VOPs.
    int64_t FramePeriod() const { return vol_.fixedIncrement > 0 ? vol_.fixedIncrement : minTickStep_; }
    void CopyMacroblock(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const DECODED_PICTURE* ref, int mbx,
                        int mby);
    void PutIntra(MbContext& mb, uint8_t* y, uint8_t* u, uint8_t* v);
    void AddResidual(MbContext& mb, uint8_t* y, uint8_t* u, uint8_t* v);
    void PredictLuma16(uint8_t* dst, const uint8_t* ref, int mbx, int mby, MotionVector v,
                       const dsp::MC_OPS* t);
    void PredictLuma(uint8_t* dst, const uint8_t* ref, int px, int py, MotionVector v, const dsp::MC_OPS* t,
                     bool wide);
    void PredictChroma8(uint8_t* dstU, uint8_t* dstV, const uint8_t* refU, const uint8_t* refV, int mbx,
                        int mby, int cx, int cy, const dsp::MC_OPS* t);
    void PredictField(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const DECODED_PICTURE* ref, int mbx,
                      int mby, const MotionVector* fv, const int* sel, const dsp::MC_OPS* t);
    void PredictOneVector(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref, int mbx, int mby,
                          MotionVector mv, const dsp::MC_OPS* t);
    void PredictFourVectors(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref, int mbx,
                            int mby, const MotionVector* mv, const dsp::MC_OPS* t);
    void PrefetchReference(const DECODED_PICTURE* ref, int mbx, int mby, int dx, int dy) const;
    void PrefetchDestination(int mbx, int mby) const;
    MotionVector ClampVector(MotionVector v, int mbx, int mby, int unitShift) const;
    void PadPicture(DECODED_PICTURE* pic);
    void WriteSide(const MbContext& mb, int type, MotionVector v);

    // ---- global motion compensation (gmc.cpp)
    void SetupGmc(const int (*warp)[2]);
    void PredictGmc(uint8_t* y, uint8_t* u, uint8_t* v, const DECODED_PICTURE* ref, int mbx, int mby);
    MotionVector GmcVector(int mbx, int mby) const;

    // ---- reduced resolution (reduced.cpp)
    void DecodeReducedVop(BitReader& br);

    // ---- in-loop filter (loop_filter.cpp)
    void LoopFilter(DECODED_PICTURE* pic);

    // The code tables, looked up once.
    const Tables& tables_ = GetTables();

    // memory
    uint8_t* userMemory_ = nullptr;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    std::unique_ptr<uint8_t[]> ownMemory_;  // the picture areas when no memory was given
    // Areas laid out after the three pictures, in the picture memory.
    Area<MotionVector> motionField_;   // 4 per macroblock of the last reference
    Area<MbInfo> mbInfo_;
    Area<FilterSide> side_;
    Area<PredRecord> lumaPred_;        // 3 rows of (2 x columns + 1) records
    Area<PredRecord> chromaPred_;      // 2 planes x 2 rows of (columns + 1) records
    Area<MotionVector> reducedField_;  // vectors of the reduced macroblocks of a VOP
    Area<uint8_t> reducedKinds_;       // and their kinds, for the edge smoothing
    uint8_t* scratch_ = nullptr;       // two-pass quarter-sample scratch area
    MotionVector* mvField_ = nullptr;  // vectors the current VOP predicts from
    int mvCols_ = 0;                   // macroblock columns of that field

    // geometry
    int width_ = 0, height_ = 0, mbw_ = 0, mbh_ = 0, stride_ = 0;

    // pictures and roles
    DECODED_PICTURE pics_[3];
    DECODED_PICTURE* past_ = nullptr;
    DECODED_PICTURE* future_ = nullptr;
    DECODED_PICTURE* cur_ = nullptr;
    DECODED_PICTURE* bpic_ = nullptr;
    DECODED_PICTURE* output_ = nullptr;
    int frameCounter_ = 0;
    int lastVopType_ = kVopI;
    int lastQuant_ = 0;

    // headers
    VolHeader vol_;
    VopHeader vop_;
    int64_t timeBase_ = 0;  // whole seconds
    int64_t lastRefTicks_ = 0;
    int64_t lastVopTicks_ = 0;
    int64_t minTickStep_ = 0;  // smallest positive step between VOP times, 0 until one is seen

    // quantisation
    int quantType_ = -1;
    uint8_t intraMatrix_[64];
    uint8_t interMatrix_[64];
    std::unique_ptr<uint8_t[]> qBaseOwner_;
    uint8_t* intraMult_ = nullptr;
    uint8_t* interMult_ = nullptr;

    // routines
    int cpuMode_ = 0;
    dsp::IMG_OPS imgOps_{};
    dsp::MB_OPS mbOps_{};
    dsp::QUANT_OPS quantOps_{};
    dsp::GMC_OPS gmcOps_{};
    const dsp::MC_OPS* mcPred_ = nullptr;
    const dsp::MC_OPS* mcAvg_ = nullptr;

    // global motion
    struct Gmc {
        int points = 0;
        int accuracy = 0;
        int64_t xCol = 0, xRow = 0, yCol = 0, yRow = 0;  // 16.16 steps
        int64_t offX = 0, offY = 0, cOffX = 0, cOffY = 0;
        int shift = 0;  // bits of the position below the 1/16 fraction
        MotionVector translation;  // vector of every macroblock with fewer than two points
    } gmc_;

    int filterMarker_ = 0;
    // Set by user data that begins with the devices' marker bytes: their
    // encoder's conventions apply where it departs from ISO/IEC 14496-2.
    bool deviceStream_ = false;
    int debugLevel_ = 0;

};

// Global in-loop filter slots written by SetCpuMode (plain versions).
// (first sample past the edge, step across the edge, step along it, lines,
// alpha, beta, tc0)
using EdgeFilterFn = void (*)(uint8_t* q0, int across, int along, int lines, int alpha, int beta, int tc0);
struct LoopFilterSlots {
    EdgeFilterFn strongVertical;
    EdgeFilterFn strongHorizontal;
    EdgeFilterFn normalVertical;
    EdgeFilterFn normalHorizontal;
};
extern LoopFilterSlots g_loopFilterSlots;
void InstallLoopFilterSlots();

// The normal filter as the frame pass runs it: 16 rows across a vertical
// edge, 8 columns across a horizontal edge (q0 is the first sample past it).
void NormalVertical16(uint8_t* q0, int stride, int alpha, int beta, int tc0);
void NormalHorizontal8(uint8_t* q0, int stride, int alpha, int beta, int tc0);
// The strong filter as the frame pass runs it: 16 rows across a vertical
// edge, 16 columns across a horizontal one.
void StrongVertical16(uint8_t* q0, int stride, int alpha, int beta, int tc0);
void StrongHorizontal16(uint8_t* q0, int stride, int alpha, int beta, int tc0);

// Frame pass of the in-loop filter over a luma plane (exposed for tests).
void LoopFilterPlane(uint8_t* y, int width, int height, int stride, const FilterSide* side, int mbw);

}  // namespace qel::m4v
