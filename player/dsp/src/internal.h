// Declarations shared between the kernel sources, the table instances and the
// tests: every routine that a table instance names, plus test access to the
// process-wide tables.
#pragma once

#include <cstdint>

#include "qel/dsp/dsp.h"

namespace qel::dsp::internal {

// EndSimd members.
void EndSimdNone();
void EndSimdEmms();

// Quantiser tables. Row M / row K of quantiser q in a table built by
// SetupQuantMatrix.
inline const int16_t* QuantRowM(const void* table, int q) {
  return static_cast<const int16_t*>(table) + (30 + q) * 128;
}
inline const int16_t* QuantRowK(const void* table, int q) { return QuantRowM(table, q) + 64; }

void SetupQuantMpeg4C(void* table, const uint8_t* matrix, const void* scale, int intra);
void SetupQuantMpeg4Simd(void* table, const uint8_t* matrix, const void* scale, int intra);
void SetupQuantH263(void* table, const uint8_t* matrix, const void* scale, int intra);

void DequantIntraMpeg4C(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterMpeg4C(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);
void DequantIntraMpeg4Mmx(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterMpeg4Mmx(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);
void DequantIntraMpeg4Sse2(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterMpeg4Sse2(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);

void DequantIntraH263C(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterH263C(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);
void DequantIntraH263Mmx(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterH263Mmx(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);
void DequantIntraH263Sse(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterH263Sse(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);
void DequantIntraH263Sse2(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler);
void DequantInterH263Sse2(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask);

void Clear64C(int16_t* block);
void Clear64Mmx(int16_t* block);
void Clear64Sse2(int16_t* block);
void Clear16C(int16_t* block);

// Inverse DCT: the plain 32-bit transform and the 16-bit SIMD transform.
void IdctInPlaceC(int16_t* block);
void IdctPutC(const int16_t* block, uint8_t* dst, int stride);
void IdctAddC(const int16_t* block, uint8_t* dst, int stride);
void IdctInPlaceMmx(int16_t* block);
void IdctPutMmx(const int16_t* block, uint8_t* dst, int stride);
void IdctAddMmx(const int16_t* block, uint8_t* dst, int stride);
void IdctInPlaceSse(int16_t* block);
void IdctPutSse(const int16_t* block, uint8_t* dst, int stride);
void IdctAddSse(const int16_t* block, uint8_t* dst, int stride);
void IdctInPlaceSse2(int16_t* block);
void IdctPutSse2(const int16_t* block, uint8_t* dst, int stride);
void IdctAddSse2(const int16_t* block, uint8_t* dst, int stride);

// Reduced-resolution up-sampling, edge smoothing and padding.
void UpsamplePutC(uint8_t* dst, const int16_t* block, int stride);
void UpsampleAddC(uint8_t* dst, const int16_t* block, int stride);
void UpsamplePutSimd(uint8_t* dst, const int16_t* block, int stride);
void UpsampleAddSimd(uint8_t* dst, const int16_t* block, int stride);
void SmoothHorizontalEdgeC(uint8_t* above, uint8_t* below, int units);
void SmoothHorizontalEdgeSimd(uint8_t* above, uint8_t* below, int units);
void SmoothVerticalEdgeC(uint8_t* left, uint8_t* right, int stride, int units);
void PadEdgesC(uint8_t* const planes[3], int width, int height, int stride);
void PadEdgesSimd(uint8_t* const planes[3], int width, int height, int stride);

// Motion-compensation tables of each family: [0] rounding 0, [1] rounding 1,
// [2] averaging; and the half-sample plane tables.
extern const MC_OPS kMcX86[3];
extern const MC_OPS kMcMmx[3];
extern const MC_OPS kMcSse[3];
extern const MC_OPS kMcSse2[3];
extern const HALFPEL_PLANES kHalfpelPlanesC;
extern const HALFPEL_PLANES kHalfpelPlanesMmx;
extern const HALFPEL_PLANES kHalfpelPlanesSse;

// Quarter-sample tap tables: 17 tables (index 0 is table 1) of 256 entries of
// four signed 16-bit words. InitQpelTables builds them; it is MB_OPS slot 1 of
// the MMX, SSE and SSE2 instances.
inline constexpr int kQpelTapTableCount = 17;
void InitQpelTables();
const int16_t (*QpelTapTables())[256][4];

// Test hooks for the probe cache: the number of probes run so far (each
// probe runs CPUID), and the raw cache words.
int CpuProbeCount();
// The mode DetectCpuMode derives from a set of feature bits.
CPU_MODE ModeFromFeatures(CPU_FEATURE features);

}  // namespace qel::dsp::internal
