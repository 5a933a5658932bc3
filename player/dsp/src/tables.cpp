// The table instances of every processor mode and the selectors that copy
// them into a decoding context.
#include "internal.h"

namespace qel::dsp {
namespace {

using namespace internal;

// CPU_MODE_AUTO is replaced by the result of DetectCpuMode, and any other mode passes through
// unchanged.
constexpr CPU_MODE Resolve(CPU_MODE mode) { return mode == CPU_MODE_AUTO ? DetectCpuMode() : mode; }

// --- QUANT_OPS -------------------------------------------------------------------

constexpr QUANT_OPS MakeQuant(const char* name, VoidFn endSimd, SetupQuantMatrixFn setup, DequantIntraFn intra,
                              DequantInterFn inter, BlockFn clear, BlockFn idct, IdctPixelsFn put,
                              IdctPixelsFn add) {
  // Positional initialisation: the nine arguments fill their slots, and Clear16C goes into the
  // same slot of every instance. The remaining slots are nullptr in all eight QUANT_OPS instances.
  return QUANT_OPS{name,  endSimd,  setup,   nullptr, nullptr, intra, inter,   clear,  Clear16C,
                   nullptr, nullptr, idct,  put,     add,     nullptr, nullptr, nullptr};
}

// The C instances use EndSimdNone and every SIMD instance uses EndSimdEmms. Each H.263 instance
// uses SetupQuantH263, whose layout the H.263 dequantisers read.
constexpr QUANT_OPS kH263C = MakeQuant("H263-C", EndSimdNone, SetupQuantH263, DequantIntraH263C,
                                       DequantInterH263C, Clear64C, IdctInPlaceC, IdctPutC, IdctAddC);
constexpr QUANT_OPS kH263Mmx = MakeQuant("H263-MMX", EndSimdEmms, SetupQuantH263, DequantIntraH263Mmx,
                                         DequantInterH263Mmx, Clear64Mmx, IdctInPlaceMmx, IdctPutMmx, IdctAddMmx);
constexpr QUANT_OPS kH263Sse = MakeQuant("H263-SSE", EndSimdEmms, SetupQuantH263, DequantIntraH263Sse,
                                         DequantInterH263Sse, Clear64Mmx, IdctInPlaceSse, IdctPutSse, IdctAddSse);
constexpr QUANT_OPS kH263Sse2 = MakeQuant("H263-SSE2", EndSimdEmms, SetupQuantH263, DequantIntraH263Sse2,
                                          DequantInterH263Sse2, Clear64Sse2, IdctInPlaceSse2, IdctPutSse2,
                                          IdctAddSse2);
// MPEG-4 C pairs SetupQuantMpeg4C with the shift-4 dequantisers, while the SIMD MPEG-4 instances
// pair SetupQuantMpeg4Simd with shift 5. A table built by one setup therefore gives doubled or
// halved results in the other's dequantisers.
constexpr QUANT_OPS kMpeg4C = MakeQuant("MPEG4-C", EndSimdNone, SetupQuantMpeg4C, DequantIntraMpeg4C,
                                        DequantInterMpeg4C, Clear64C, IdctInPlaceC, IdctPutC, IdctAddC);
constexpr QUANT_OPS kMpeg4Mmx = MakeQuant("MPEG4-MMX", EndSimdEmms, SetupQuantMpeg4Simd, DequantIntraMpeg4Mmx,
                                          DequantInterMpeg4Mmx, Clear64Mmx, IdctInPlaceMmx, IdctPutMmx,
                                          IdctAddMmx);
// The SSE MPEG-4 instance takes the Mmx dequantisers and clear, which work on the same 64-bit
// registers; only its IDCT members are SSE ones.
constexpr QUANT_OPS kMpeg4Sse = MakeQuant("MPEG4-SSE", EndSimdEmms, SetupQuantMpeg4Simd, DequantIntraMpeg4Mmx,
                                          DequantInterMpeg4Mmx, Clear64Mmx, IdctInPlaceSse, IdctPutSse,
                                          IdctAddSse);
constexpr QUANT_OPS kMpeg4Sse2 = MakeQuant("MPEG4-SSE2", EndSimdEmms, SetupQuantMpeg4Simd,
                                           DequantIntraMpeg4Sse2, DequantInterMpeg4Sse2, Clear64Sse2,
                                           IdctInPlaceSse2, IdctPutSse2, IdctAddSse2);

// --- MB_OPS ----------------------------------------------------------------------

constexpr MB_OPS MakeMb(const char* name, VoidFn endSimd, VoidFn init, UpsampleFn put, UpsampleFn add,
                        const MC_OPS (&mc)[3], PadEdgesFn pad, SmoothHorizontalEdgeFn smoothH,
                        const HALFPEL_PLANES* planes) {
  // &mc[0] to &mc[2] point into the caller's MC_OPS array, which must outlive every copy of the
  // instance. SmoothVerticalEdgeC is the same for every instance.
  return MB_OPS{name,   endSimd, init,    put,     add,     nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, &mc[0], &mc[1], &mc[2],  nullptr, nullptr,
                nullptr, pad,     smoothH, SmoothVerticalEdgeC, nullptr, nullptr, planes};
}

// Among the C instances only kMbC has an init function, InitClipTable. kMbRef and kMbX86 leave it
// null, so SelectMbOps runs nothing for them. All three share kMcX86 and the C half-pel planes.
constexpr MB_OPS kMbC = MakeMb("MB--C-", EndSimdNone, InitClipTable, UpsamplePutC, UpsampleAddC, kMcX86,
                               PadEdgesC, SmoothHorizontalEdgeC, &kHalfpelPlanesC);
constexpr MB_OPS kMbRef = MakeMb("MB-Ref", EndSimdNone, nullptr, UpsamplePutC, UpsampleAddC, kMcX86, PadEdgesC,
                                 SmoothHorizontalEdgeC, &kHalfpelPlanesC);
constexpr MB_OPS kMbX86 = MakeMb("MB-x86", EndSimdNone, nullptr, UpsamplePutC, UpsampleAddC, kMcX86, PadEdgesC,
                                 SmoothHorizontalEdgeC, &kHalfpelPlanesC);
// The SIMD instances share the SIMD upsample, padding and edge smoothing functions and
// InitQpelTables. They differ in their MC_OPS array and half-pel planes, with SSE2 using the SSE
// plane set.
constexpr MB_OPS kMbMmx = MakeMb("MB-MMX", EndSimdEmms, InitQpelTables, UpsamplePutSimd, UpsampleAddSimd,
                                 kMcMmx, PadEdgesSimd, SmoothHorizontalEdgeSimd, &kHalfpelPlanesMmx);
constexpr MB_OPS kMbSse = MakeMb("MB-SSE", EndSimdEmms, InitQpelTables, UpsamplePutSimd, UpsampleAddSimd,
                                 kMcSse, PadEdgesSimd, SmoothHorizontalEdgeSimd, &kHalfpelPlanesSse);
constexpr MB_OPS kMbSse2 = MakeMb("MB-SSE2", EndSimdEmms, InitQpelTables, UpsamplePutSimd, UpsampleAddSimd,
                                  kMcSse2, PadEdgesSimd, SmoothHorizontalEdgeSimd, &kHalfpelPlanesSse);

// --- IMG_OPS and GMC_OPS ------------------------------------------------------------

constexpr IMG_OPS kImgC = {"IMG--C-", EndSimdNone, {}};
// The IMG and GMC instances set only the name and EndSimd; every other member is zero or empty.
constexpr IMG_OPS kImgMmx = {"IMG-MMX", EndSimdEmms, {}};
constexpr IMG_OPS kImgSse = {"IMG-SSE", EndSimdEmms, {}};
constexpr IMG_OPS kImgSse2 = {"IMG-SSE2", EndSimdEmms, {}};

constexpr GMC_OPS kGmcC = {"GMC--C-", EndSimdNone, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
constexpr GMC_OPS kGmcMmx = {"GMC-MMX", EndSimdEmms, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};

// Copies an instance and fills an empty slot 0.
template <class Table>
int Install(Table* dst, const Table& src, CPU_MODE mode) {
  *dst = src;
  // The fallback from GetEndSimdFunc applies only when the copied instance has a null EndSimd. The
  // result is always 1.
  if (dst->EndSimd == nullptr) dst->EndSimd = GetEndSimdFunc(mode);
  return 1;
}

}  // namespace

// Every kind other than QUANT_KIND_H263 gets an MPEG-4 instance, and modes without a case, such as
// CPU_MODE_X86, get the C instance. For example, AUTO resolved to SSE with the H.263 kind installs
// kH263Sse. It always returns 1.
int SelectQuantOps(QUANT_OPS* dst, CPU_MODE mode, int kind) {
  mode = Resolve(mode);
  const bool h263 = kind == QUANT_KIND_H263;
  switch (mode) {
    case CPU_MODE_MMX: return Install(dst, h263 ? kH263Mmx : kMpeg4Mmx, mode);
    case CPU_MODE_SSE: return Install(dst, h263 ? kH263Sse : kMpeg4Sse, mode);
    case CPU_MODE_SSE2: return Install(dst, h263 ? kH263Sse2 : kMpeg4Sse2, mode);
    default: return Install(dst, h263 ? kH263C : kMpeg4C, mode);
  }
}

int SelectMbOps(MB_OPS* dst, CPU_MODE mode) {
  mode = Resolve(mode);
  const MB_OPS* src;
  // The switch runs on the integer so that the value 5, which selects kMbRef, can be matched. Any
  // unlisted mode falls back to kMbC.
  switch (static_cast<int32_t>(mode)) {
    case CPU_MODE_X86: src = &kMbX86; break;
    case CPU_MODE_MMX: src = &kMbMmx; break;
    case CPU_MODE_SSE: src = &kMbSse; break;
    case CPU_MODE_SSE2: src = &kMbSse2; break;
    case 5: src = &kMbRef; break;
    default: src = &kMbC; break;
  }
  Install(dst, *src, mode);
  // Table initialisation runs on every call, after the copy, and is skipped for instances without
  // InitTables.
  if (dst->InitTables != nullptr) dst->InitTables();
  return 1;
}

int SelectImgOps(IMG_OPS* dst, CPU_MODE mode) {
  mode = Resolve(mode);
  // CPU_MODE_X86 and every other unlisted mode get the C instance.
  switch (mode) {
    case CPU_MODE_MMX: return Install(dst, kImgMmx, mode);
    case CPU_MODE_SSE: return Install(dst, kImgSse, mode);
    case CPU_MODE_SSE2: return Install(dst, kImgSse2, mode);
    default: return Install(dst, kImgC, mode);
  }
}

int SelectGmcOps(GMC_OPS* dst, CPU_MODE mode) {
  mode = Resolve(mode);
  // Only CPU_MODE_MMX gets the MMX GMC instance; SSE and SSE2 get kGmcC.
  return Install(dst, mode == CPU_MODE_MMX ? kGmcMmx : kGmcC, mode);
}

}  // namespace qel::dsp
