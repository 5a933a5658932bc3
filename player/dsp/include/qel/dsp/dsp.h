// Video DSP kernels of the MPEG-4 decoder: processor detection and the
// per-processor routine tables (inverse quantisation, inverse DCT, block
// clears, reduced-resolution up-sampling, edge smoothing, picture padding and
// half- and quarter-sample motion compensation).
//
// Usage pattern: a decoding context owns one copy of each table kind, filled
// once by the selectors below (SelectImgOps, SelectMbOps, SelectGmcOps and,
// for its quantisation method, SelectQuantOps), and from then on calls the
// kernels only through its copies. The tables are plain records of typed
// routine pointers; a slot that holds nothing is a null pointer. None of the
// routines fails, reports an error or validates its arguments: the caller
// keeps every access inside its buffers as documented per slot.
//
// SIMD state: the routines of the MMX, SSE and SSE2 tables may leave the MMX
// state in use. Call the EndSimd slot of the table copy after the blocks of a
// picture are decoded (and after padding) before any x87 floating-point code
// runs.
//
// Conventions used throughout:
//  - A block is 64 signed 16-bit values in raster order (index 8 x row +
//    column), 16-byte aligned.
//  - Pixels are unsigned 8-bit samples; stride is the signed 32-bit distance
//    in bytes between consecutive rows, shared by source and destination.
//  - "Clipped to 0..255" means negative values become 0 and values above 255
//    become 255.
#pragma once

#include <cstdint>

namespace qel::dsp {

// ---------------------------------------------------------------------------
// Processor modes and detection
// ---------------------------------------------------------------------------

// Processor mode that selects the table instances. Any 32-bit value may be
// passed to the selectors; the named ones are those the decoder uses.
enum CPU_MODE : int32_t {
  CPU_MODE_X86 = 1,   // plain integer routines
  CPU_MODE_MMX = 2,   // MMX routines
  CPU_MODE_SSE = 3,   // MMX registers with the SSE integer extensions
  CPU_MODE_SSE2 = 4,  // 128-bit SSE2 routines
  CPU_MODE_AUTO = 7,  // detect: every selector replaces it by DetectCpuMode()
};

// Processor feature bits as probed once per process.
using CPU_FEATURE = uint32_t;
inline constexpr CPU_FEATURE CPU_FEATURE_CPUID = 0x01;  // CPUID instruction present
inline constexpr CPU_FEATURE CPU_FEATURE_MMX = 0x02;    // leaf 1, EDX bit 23
inline constexpr CPU_FEATURE CPU_FEATURE_SSE = 0x04;    // leaf 1, EDX bit 25, and the OS runs SSE
inline constexpr CPU_FEATURE CPU_FEATURE_SSE2 = 0x08;   // leaf 1, EDX bit 26, and the OS runs SSE

// Value of the probe-state word before the first probe has finished.
inline constexpr uint32_t CPU_PROBE_PENDING = 9;

// Record filled by GetCpuFeatures: the probe-state word (0 once probed) and
// the feature bits with the caller's mask cleared.
struct CPU_INFO {
  uint32_t state;
  CPU_FEATURE features;
};

// Quantisation method: the quantisation-type bit of the video object layer.
enum QUANT_KIND : int32_t {
  QUANT_KIND_H263 = 0,   // H.263 method
  QUANT_KIND_MPEG4 = 1,  // MPEG-4 weighting-matrix method
};

// Fills the process-wide probe cache. Runs at most once per process; later
// calls do nothing. Safe to call from several threads at once.
void ProbeCpuFeatures();

// Probes on the first call (only then executes CPUID), then stores the state
// word and the cached feature bits with the bits of `mask` cleared into
// `info`. The mask never changes the cache. Returns `info`.
CPU_INFO* GetCpuFeatures(CPU_INFO* info, CPU_FEATURE mask);

// 4 when SSE2 is present, else 3 with SSE, else 2 with MMX, else 1. Never 7.
CPU_MODE DetectCpuMode();

// ---------------------------------------------------------------------------
// Routine shapes
// ---------------------------------------------------------------------------

// No arguments, no result (EndSimd, InitTables).
using VoidFn = void (*)();

// QUANT_OPS slot 1. Fills a quantiser table (QUANT_TABLE_BYTES bytes,
// 16-byte aligned) from 64 weights in raster order. `scale` is always null in
// this system; `intra` is nonzero for the intra table. The H.263 form ignores
// the matrix and the intra flag.
using SetupQuantMatrixFn = void (*)(void* table, const uint8_t* matrix, const void* scale, int intra);

// QUANT_OPS slot 4: (output block, level block, intra quantiser table,
// quantiser 1..31, DC scaler > 0). Writes all 64 outputs, clipped to
// -2048..2047; the level block is only read. Output and level blocks differ.
using DequantIntraFn = void (*)(int16_t* out, const int16_t* levels, const void* table, int quantiser,
                                int dcScaler);

// QUANT_OPS slot 5: (output block, level block, inter quantiser table,
// quantiser 1..31, row mask). Bit k of the 8-bit row mask is set when row k
// (indexes 8k..8k+7) may hold a nonzero level; rows whose bit is clear must be
// zero in the level block and come out zero. Writes all 64 outputs, clipped to
// -2048..2047 (MPEG-4 method: then mismatch control on output 63).
using DequantInterFn = void (*)(int16_t* out, const int16_t* levels, const void* table, int quantiser,
                                int rowMask);

// Forward quantisation shape of slots 2 and 3 (never filled in this system).
using QuantFn = void (*)(int16_t* out, const int16_t* coeffs, const void* table, int quantiser, int arg);

// Block-only routines: Clear64 (64 coefficients), Clear16 (16 coefficients),
// Fdct, IdctInPlace (replaces the coefficients by the unclipped samples).
using BlockFn = void (*)(int16_t* block);

// IdctPut / IdctAdd: (block, destination pixels, stride). Reads (add form) and
// writes exactly 8 bytes in each of 8 rows; the destination needs no
// alignment. The block is only read.
using IdctPixelsFn = void (*)(const int16_t* block, uint8_t* dst, int stride);

// ---------------------------------------------------------------------------
// QUANT_OPS
// ---------------------------------------------------------------------------

// Size of one quantiser table: 62 blocks of two rows of 64 signed 16-bit
// entries. Block 30 + q (q = 1..31) holds row M (multipliers) then row K
// (offsets) of quantiser q; blocks 0..30 are not used by the decoder. A
// table is read only by the dequantisers of the instance whose
// SetupQuantMatrix built it, so rebuild both tables after every selection.
inline constexpr int QUANT_TABLE_BLOCKS = 62;
inline constexpr int QUANT_TABLE_BYTES = QUANT_TABLE_BLOCKS * 2 * 64 * 2;  // 15872

struct QUANT_OPS {
  const char* name;                    // "H263-C", "MPEG4-SSE2", ...
  VoidFn EndSimd;                      // 0: end MMX state use
  SetupQuantMatrixFn SetupQuantMatrix; // 1
  QuantFn QuantIntra;                  // 2: null (forward quantisation not provided)
  QuantFn QuantInter;                  // 3: null
  DequantIntraFn DequantIntra;         // 4
  DequantInterFn DequantInter;         // 5
  BlockFn Clear64;                     // 6: zeroes 64 coefficients
  BlockFn Clear16;                     // 7: zeroes 16 coefficients
  BlockFn Fdct;                        // 8: null
  BlockFn IdctAlt;                     // 9: null
  BlockFn IdctInPlace;                 // 10: inverse DCT in place, samples unclipped
  IdctPixelsFn IdctPut;                // 11: inverse DCT, clipped and stored
  IdctPixelsFn IdctAdd;                // 12: inverse DCT added to the destination, clipped
  BlockFn IdctInPlace2;                // 13: null
  IdctPixelsFn IdctPut2;               // 14: null
  IdctPixelsFn IdctAdd2;               // 15: null
};

// Copies the instance for the mode and method into `dst` ("H263-C",
// "H263-MMX", "H263-SSE", "H263-SSE2" for kind 0; "MPEG4-..." for any other
// kind; mode 1 and any mode other than 2..4 give the "-C" instance; mode 7 is
// resolved by DetectCpuMode first), fills an empty slot 0 and returns 1.
int SelectQuantOps(QUANT_OPS* dst, CPU_MODE mode, int kind);

// ---------------------------------------------------------------------------
// MC_OPS: motion compensation
// ---------------------------------------------------------------------------

// Slots 0..11: (destination, source, stride). The source addresses the
// reference sample at the block's top-left integer position. A copy reads
// w x h samples, H (w + 1) x h, V w x (h + 1), HV (w + 1) x (h + 1); exactly
// the w x h destination samples are written (the averaging table reads them
// first). Any alignment of destination and stride works; the "MB-SSE2"
// members of slots 0..3 are fastest with both multiples of 16.
using HpelFn = void (*)(uint8_t* dst, const uint8_t* src, int stride);

// Slots 12..29: (destination, source, count, stride). Horizontal members
// filter `count` rows (count >= 1) whose window is s[0]..s[W] from the source
// pointer rightwards; vertical members filter `count` columns (a positive
// multiple of 4) whose window is rows 0..W downwards. W is 16 or 8.
using QpelFn = void (*)(uint8_t* dst, const uint8_t* src, int count, int stride);

// Slots 30, 31: (target block, reference, stride, sums[3]): sums of absolute
// differences between the target and the horizontal, vertical and diagonal
// half-sample interpolations of the reference, in that order.
using HpelSadFn = void (*)(const uint8_t* target, const uint8_t* ref, int stride, int32_t* sums);

// One of the three motion-compensation tables of a mode (rounding 0,
// rounding 1, averaging). For rounding type r the half-sample values are
// (a + b + 1 - r) >> 1 and (a + b + c + d + 2 - r) >> 2. The averaging table
// computes the rounding-0 prediction p and stores (p + d + 1) >> 1 with d the
// destination sample before the call. Quarter-sample slots: the 8-tap
// half-position filter of ISO/IEC 14496-2 with the window mirrored at its
// ends, h = clip((sum + 16 - r) >> 5); the AvgLeft/AvgUp variants give
// (s[k] + h + 1 - r) >> 1, the AvgRight/AvgDown variants (s[k + 1] + h + 1 - r)
// >> 1. The Temp slots are the first pass of a two-pass (horizontal then
// vertical) prediction: in the averaging table they store the rounding-0
// value without reading the destination.
struct MC_OPS {
  HpelFn Copy16x8;              // 0
  HpelFn HpelH16x8;             // 1
  HpelFn HpelV16x8;             // 2
  HpelFn HpelHV16x8;            // 3
  HpelFn Copy8x8;               // 4
  HpelFn HpelH8x8;              // 5
  HpelFn HpelV8x8;              // 6
  HpelFn HpelHV8x8;             // 7
  HpelFn Copy8x4;               // 8
  HpelFn HpelH8x4;              // 9
  HpelFn HpelV8x4;              // 10
  HpelFn HpelHV8x4;             // 11
  QpelFn QpelH16;               // 12: 16 wide, n rows
  QpelFn QpelH16AvgLeft;        // 13
  QpelFn QpelH16AvgRight;       // 14
  QpelFn QpelH16Temp;           // 15
  QpelFn QpelH16TempAvgLeft;    // 16
  QpelFn QpelH16TempAvgRight;   // 17
  QpelFn QpelV16;               // 18: 16 tall, n columns
  QpelFn QpelV16AvgUp;          // 19
  QpelFn QpelV16AvgDown;        // 20
  QpelFn QpelH8;                // 21: 8 wide, n rows
  QpelFn QpelH8AvgLeft;         // 22
  QpelFn QpelH8AvgRight;        // 23
  QpelFn QpelH8Temp;            // 24
  QpelFn QpelH8TempAvgLeft;     // 25
  QpelFn QpelH8TempAvgRight;    // 26
  QpelFn QpelV8;                // 27: 8 tall, n columns
  QpelFn QpelV8AvgUp;           // 28
  QpelFn QpelV8AvgDown;         // 29
  HpelSadFn HpelSad16;          // 30: 16 x 16
  HpelSadFn HpelSad8;           // 31: 8 x 8
};

// Slot access by number, for callers that compute the slot from a vector:
// HpelSlot(t, k) for k = 0..11 (k = 2 x (mvy & 1) + (mvx & 1) [+ 4 for 8 x 8,
// + 8 for 8 x 4]); QpelSlot(t, k) for k = 12..29.
inline HpelFn HpelSlot(const MC_OPS& t, int slot) {
  static constexpr HpelFn MC_OPS::*kSlots[12] = {
      &MC_OPS::Copy16x8, &MC_OPS::HpelH16x8, &MC_OPS::HpelV16x8, &MC_OPS::HpelHV16x8,
      &MC_OPS::Copy8x8,  &MC_OPS::HpelH8x8,  &MC_OPS::HpelV8x8,  &MC_OPS::HpelHV8x8,
      &MC_OPS::Copy8x4,  &MC_OPS::HpelH8x4,  &MC_OPS::HpelV8x4,  &MC_OPS::HpelHV8x4};
  return t.*kSlots[slot];
}
inline QpelFn QpelSlot(const MC_OPS& t, int slot) {
  static constexpr QpelFn MC_OPS::*kSlots[18] = {
      &MC_OPS::QpelH16,    &MC_OPS::QpelH16AvgLeft,    &MC_OPS::QpelH16AvgRight,
      &MC_OPS::QpelH16Temp, &MC_OPS::QpelH16TempAvgLeft, &MC_OPS::QpelH16TempAvgRight,
      &MC_OPS::QpelV16,    &MC_OPS::QpelV16AvgUp,      &MC_OPS::QpelV16AvgDown,
      &MC_OPS::QpelH8,     &MC_OPS::QpelH8AvgLeft,     &MC_OPS::QpelH8AvgRight,
      &MC_OPS::QpelH8Temp, &MC_OPS::QpelH8TempAvgLeft, &MC_OPS::QpelH8TempAvgRight,
      &MC_OPS::QpelV8,     &MC_OPS::QpelV8AvgUp,       &MC_OPS::QpelV8AvgDown};
  return t.*kSlots[slot - 12];
}

// Half-sample plane table (MB_OPS slot 21): horizontal, vertical and diagonal
// half-sample interpolation of a 16 x 16 block with rounding 0, arguments as
// HpelFn; `flags` is 1 in the instance of the SSE and SSE2 modes, else 0.
struct HALFPEL_PLANES {
  HpelFn HpelH16x16;
  HpelFn HpelV16x16;
  HpelFn HpelHV16x16;
  int32_t flags;
};

// ---------------------------------------------------------------------------
// MB_OPS: block operations
// ---------------------------------------------------------------------------

// Picture planes handed to PadEdges: luma (Y), first chroma (U), second
// chroma (V). An array `uint8_t* planes[3]` can be passed directly.
using PICTURE_PLANES = uint8_t* [3];

// UpsamplePut / UpsampleAdd: (destination, block, stride). Doubles the 8 x 8
// block into 16 x 16 samples (reduced-resolution up-sampling); the put form
// stores them clipped to 0..255, the add form adds them to the 16 x 16
// prediction already in the destination and clips. Results are exact for
// block values within -2048..2047.
using UpsampleFn = void (*)(uint8_t* dst, const int16_t* block, int stride);

// Encoder-side shapes (slots 4..9, 13..15, 19, 20; never filled in this system).
using PixelsToCoeffsFn = void (*)(int16_t* blocks, const uint8_t* src, int stride);
using DiffPixelsFn = void (*)(int16_t* blocks, const uint8_t* src1, const uint8_t* src2, int stride);
using LineDiffFn = int32_t (*)(const int16_t* macroblock);
using SwapFieldLinesFn = void (*)(int16_t* macroblock);

// PadEdges: (planes, width, height, stride). Replicates the outermost samples
// of the luma plane (width x height) into its 16-sample border on every side
// and of each chroma plane ((width / 2) x (height / 2)) into its 8-sample
// border; corners take the nearest corner sample. Width and height are
// multiples of 16; all three planes share the stride, and the border areas
// must be writable (the decoder's picture layout: stride (mb columns + 2) x
// 16, chroma planes side by side half a stride apart).
using PadEdgesFn = void (*)(uint8_t* const planes[3], int width, int height, int stride);

// SmoothHorizontalEdge: (upper row, lower row, units): for 8 x units sample
// pairs a (upper) and b (lower): a := (3a + b + 2) >> 2, b := (a + 3b + 2) >> 2,
// both from the values before the call.
using SmoothHorizontalEdgeFn = void (*)(uint8_t* above, uint8_t* below, int units);

// SmoothVerticalEdge: (left column, right column, stride, units): the same
// filter down two columns over 8 x units rows, stepping by stride.
using SmoothVerticalEdgeFn = void (*)(uint8_t* left, uint8_t* right, int stride, int units);

struct MB_OPS {
  const char* name;                          // "MB-x86", "MB-MMX", "MB-SSE", "MB-SSE2", "MB-Ref", "MB--C-"
  VoidFn EndSimd;                            // 0: end MMX state use (empty for plain tables)
  VoidFn InitTables;                         // 1: one-time set-up, run by SelectMbOps
  UpsampleFn UpsamplePut;                    // 2
  UpsampleFn UpsampleAdd;                    // 3
  PixelsToCoeffsFn PixelsToCoeffs16x8;       // 4: null
  PixelsToCoeffsFn PixelsToCoeffs8x8;        // 5: null
  PixelsToCoeffsFn SubPixels16x8;            // 6: null
  PixelsToCoeffsFn SubPixels8x8;             // 7: null
  DiffPixelsFn DiffPixels16x8;               // 8: null
  DiffPixelsFn DiffPixels8x8;                // 9: null
  const MC_OPS* McRound0;                    // 10: rounding-type-0 table
  const MC_OPS* McRound1;                    // 11: rounding-type-1 table
  const MC_OPS* McAverage;                   // 12: averaging table (B-VOPs)
  LineDiffFn FrameLineDiff;                  // 13: null
  LineDiffFn FieldLineDiff;                  // 14: null
  SwapFieldLinesFn SwapFieldLines;           // 15: null
  PadEdgesFn PadEdges;                       // 16
  SmoothHorizontalEdgeFn SmoothHorizontalEdge;  // 17
  SmoothVerticalEdgeFn SmoothVerticalEdge;   // 18
  PixelsToCoeffsFn Downsample8x8;            // 19: null
  PixelsToCoeffsFn DownsampleSub8x8;         // 20: null
  const HALFPEL_PLANES* HalfpelPlanes;       // 21: never called by the decoder
};

// Copies the instance of the mode into `dst` ("MB-x86" for 1, "MB-MMX" for 2,
// "MB-SSE" for 3, "MB-SSE2" for 4, "MB-Ref" for 5, "MB--C-" otherwise; 7 is
// resolved by DetectCpuMode first), fills an empty slot 0, runs a non-empty
// slot 1 once and returns 1. Safe to call from several threads at once.
int SelectMbOps(MB_OPS* dst, CPU_MODE mode);

// ---------------------------------------------------------------------------
// IMG_OPS and GMC_OPS
// ---------------------------------------------------------------------------

// Block metrics of the encoder side. Only the name and slot 0 are filled;
// slots 1..34 are null and the decoder calls none of them.
struct IMG_OPS {
  const char* name;  // "IMG--C-", "IMG-MMX", "IMG-SSE", "IMG-SSE2"
  VoidFn EndSimd;    // 0
  VoidFn unused[34]; // 1..34: null
};

// Copies "IMG-MMX" (2), "IMG-SSE" (3), "IMG-SSE2" (4) or "IMG--C-" (any other
// mode; 7 resolved first), fills an empty slot 0, returns 1.
int SelectImgOps(IMG_OPS* dst, CPU_MODE mode);

struct GMC_OPS;

// Global-motion predictors. The decoder's global-motion set-up stores its own
// routines in these slots (the table instances leave them null) together with
// the warp parameters in the words after them; the shapes are the decoder's
// choice, these are the ones the slots are typed with:
// luma (state, 16 x 16 destination, reference luma plane, stride, mb column,
// mb row, rounding type); chroma (state, 8 x 8 Cb and Cr destinations, the
// reference chroma planes, stride, mb column, mb row, rounding type).
using GmcLumaFn = void (*)(const GMC_OPS* gmc, uint8_t* dst, const uint8_t* ref, int stride, int mbX,
                           int mbY, int rounding);
using GmcChromaFn = void (*)(const GMC_OPS* gmc, uint8_t* dstU, uint8_t* dstV, const uint8_t* refU,
                             const uint8_t* refV, int stride, int mbX, int mbY, int rounding);

struct GMC_OPS {
  const char* name;          // "GMC--C-" or "GMC-MMX"
  VoidFn EndSimd;            // 0
  GmcLumaFn LumaPredict;     // 1: null in the instances, set by the decoder
  GmcChromaFn ChromaPredict; // 2: null in the instances, set by the decoder
  // Warp state words, written by the decoder's global-motion set-up
  // (16.16 fixed point where a step or offset).
  int32_t widthQ4;           // padded luma width in 1/16 units
  int32_t heightQ4;          // padded luma height in 1/16 units
  int32_t points;            // number of warping points
  int32_t accuracy;          // sprite_warping_accuracy 0..3
  int32_t xStepCol;
  int32_t xStepRow;
  int32_t yStepCol;
  int32_t yStepRow;
  int32_t lumaOffX;
  int32_t lumaOffY;
  int32_t chromaOffX;
  int32_t chromaOffY;
  int32_t reserved[2];
};

// Copies "GMC-MMX" for mode 2 and "GMC--C-" for every other mode (7 resolved
// first), fills an empty slot 0, returns 1.
int SelectGmcOps(GMC_OPS* dst, CPU_MODE mode);

// ---------------------------------------------------------------------------
// EndSimd and the clip table
// ---------------------------------------------------------------------------

// The default EndSimd of a mode: the routine that empties the MMX state for
// modes 2 and 3, an empty routine for every other mode.
VoidFn GetEndSimdFunc(CPU_MODE mode);

// The process-wide clip table of 1280 bytes covering -512..767: 0 below 0,
// the value itself for 0..255, 255 above. It is constant data, valid from
// program start; InitClipTable exists for the "MB--C-" table's slot 1 and
// does nothing because the table's last byte is already set.
void InitClipTable();
inline constexpr int CLIP_TABLE_MIN = -512;
inline constexpr int CLIP_TABLE_MAX = 767;
// Pointer to the entry of value 0: ClipTable()[v] is valid for v in
// CLIP_TABLE_MIN..CLIP_TABLE_MAX.
const uint8_t* ClipTable();

}  // namespace qel::dsp
