// Helpers shared by the kernel tests: the processor modes, a seeded random
// source, aligned and page-guarded buffers.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "qel/dsp/dsp.h"

namespace qel::dsp::test {

inline constexpr CPU_MODE kSimdModes[] = {CPU_MODE_MMX, CPU_MODE_SSE, CPU_MODE_SSE2};
inline constexpr CPU_MODE kAllModes[] = {CPU_MODE_X86, CPU_MODE_MMX, CPU_MODE_SSE, CPU_MODE_SSE2};

// Concatenates the arguments as text (test names).
template <class... Args>
std::string Cat(const Args&... args) {
  std::ostringstream s;
  (s << ... << args);
  return s.str();
}

inline std::string ModeName(CPU_MODE mode) {
  switch (mode) {
    case CPU_MODE_X86: return "X86";
    case CPU_MODE_MMX: return "MMX";
    case CPU_MODE_SSE: return "SSE";
    case CPU_MODE_SSE2: return "SSE2";
    default: return Cat("Mode", static_cast<int>(mode));
  }
}
inline std::string ModeParamName(const testing::TestParamInfo<CPU_MODE>& info) { return ModeName(info.param); }

// Deterministic random source (fixed seed per test).
class Rng {
 public:
  explicit Rng(uint32_t seed = 12345) : gen_(seed) {}
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  uint8_t Byte() { return static_cast<uint8_t>(Uniform(0, 255)); }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }

 private:
  std::mt19937 gen_;
};

inline MB_OPS MbOps(CPU_MODE mode) {
  MB_OPS ops{};
  SelectMbOps(&ops, mode);
  return ops;
}
inline QUANT_OPS QuantOps(CPU_MODE mode, int kind) {
  QUANT_OPS ops{};
  SelectQuantOps(&ops, mode, kind);
  return ops;
}

// A 16-byte aligned block of 64 coefficients.
struct alignas(16) Block {
  int16_t v[64] = {};
  int16_t& operator[](int i) { return v[i]; }
  int16_t operator[](int i) const { return v[i]; }
  bool operator==(const Block& o) const { return std::equal(v, v + 64, o.v); }
};

// Memory that faults on any access just before its first byte or just after
// its last one: `size` usable bytes between two inaccessible pages, the usable
// area placed against the upper guard (AlignEnd) or the lower one.
class GuardedBuffer {
 public:
  enum Placement { kAgainstEnd, kAgainstStart };
  GuardedBuffer(size_t size, Placement placement) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (size + page_ - 1) / page_ * page_;
    total_ = usable + 2 * page_;
    void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(m);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + usable, page_, PROT_NONE);
    data_ = placement == kAgainstEnd ? base_ + page_ + usable - size : base_ + page_;
  }
  ~GuardedBuffer() { munmap(base_, total_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return data_; }

 private:
  size_t page_ = 0, total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace qel::dsp::test
