// Processor probing (once per process), mode detection, the EndSimd members
// and the clip table.
#include <cpuid.h>
#include <mmintrin.h>

#include <array>
#include <atomic>
#include <mutex>

#include "internal.h"

namespace qel::dsp {
namespace {

// The probe cache: the state word stays CPU_PROBE_PENDING until the first
// probe has stored the feature word, then becomes 0.
std::atomic<uint32_t> g_probeState{CPU_PROBE_PENDING};
std::atomic<uint32_t> g_features{0};
std::atomic<int> g_probeCount{0};
std::once_flag g_probeOnce;

uint32_t ProbeNow() {
  g_probeCount.fetch_add(1, std::memory_order_relaxed);
  CPU_FEATURE features = 0;
  // __get_cpuid_max performs the EFLAGS bit-21 test where CPUID may be
  // missing and returns 0 then.
  if (__get_cpuid_max(0, nullptr) == 0) return features;
  features |= CPU_FEATURE_CPUID;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  if (edx & (1u << 23)) features |= CPU_FEATURE_MMX;
  // On x86-64 the operating system always runs SSE instructions: the ABI
  // itself passes floating-point values in XMM registers, so a process that
  // runs at all has them enabled.
  if (edx & (1u << 25)) features |= CPU_FEATURE_SSE;
  if (edx & (1u << 26)) features |= CPU_FEATURE_SSE2;
  return features;
}

constexpr std::array<uint8_t, 1280> MakeClipTable() {
  std::array<uint8_t, 1280> t{};
  for (int i = 0; i < 1280; ++i) {
    int v = i + CLIP_TABLE_MIN;
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}

constexpr std::array<uint8_t, 1280> kClipTable = MakeClipTable();

}  // namespace

void ProbeCpuFeatures() {
  std::call_once(g_probeOnce, [] {
    uint32_t features = ProbeNow();
    g_features.store(features, std::memory_order_relaxed);
    g_probeState.store(0, std::memory_order_release);
  });
}

CPU_INFO* GetCpuFeatures(CPU_INFO* info, CPU_FEATURE mask) {
  if (g_probeState.load(std::memory_order_acquire) == CPU_PROBE_PENDING) ProbeCpuFeatures();
  info->state = g_probeState.load(std::memory_order_acquire);
  info->features = g_features.load(std::memory_order_relaxed) & ~mask;
  return info;
}

CPU_MODE DetectCpuMode() {
  CPU_INFO info;
  GetCpuFeatures(&info, 0);
  return internal::ModeFromFeatures(info.features);
}

VoidFn GetEndSimdFunc(CPU_MODE mode) {
  return (mode == CPU_MODE_MMX || mode == CPU_MODE_SSE) ? internal::EndSimdEmms : internal::EndSimdNone;
}

void InitClipTable() {
  // The table is constant data whose last byte is 255, so there is nothing
  // left to build.
}

const uint8_t* ClipTable() { return kClipTable.data() - CLIP_TABLE_MIN; }

namespace internal {

void EndSimdNone() {}
void EndSimdEmms() { _mm_empty(); }
CPU_MODE ModeFromFeatures(CPU_FEATURE features) {
  if (features & CPU_FEATURE_SSE2) return CPU_MODE_SSE2;
  if (features & CPU_FEATURE_SSE) return CPU_MODE_SSE;
  if (features & CPU_FEATURE_MMX) return CPU_MODE_MMX;
  return CPU_MODE_X86;
}

int CpuProbeCount() { return g_probeCount.load(std::memory_order_relaxed); }

}  // namespace internal
}  // namespace qel::dsp
