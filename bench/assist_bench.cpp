// QELAssist throughput: RC5 through the export, and MD5 beside OpenSSL's MD5 on
// the same buffers in the same run.
#include <QELAssist.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assist_openssl_md5.h"

namespace {

std::vector<unsigned char> Buffer(size_t len) {
  std::vector<unsigned char> buf(len);
  uint32_t x = 0x12345678u;
  for (auto& b : buf) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return buf;
}

void BM_Rc5Encrypt(benchmark::State& state) {
  auto buf = Buffer(static_cast<size_t>(state.range(0)));
  const int len = static_cast<int>(buf.size());
  for (auto _ : state) {
    if (QEL_ASSIST_Encrypt(CIPHER_RC5, buf.data(), len) != len) {
      state.SkipWithError("RC5 refused: no cipher key");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_Rc5Encrypt)->Arg(64)->Arg(20480);

void BM_Md5Assist(benchmark::State& state) {
  const auto buf = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    MD5_CTX ctx;
    QEL_ASSIST_MD5Init(&ctx);
    QEL_ASSIST_MD5Update(&ctx, buf.data(), static_cast<unsigned>(buf.size()));
    QEL_ASSIST_MD5Final(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Assist)->Arg(64)->Arg(20480)->Arg(1 << 20);

void BM_Md5OpenSSL(benchmark::State& state) {
  const auto buf = Buffer(static_cast<size_t>(state.range(0)));
  unsigned char digest[16];
  for (auto _ : state) {
    OpensslMd5(buf.data(), buf.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5OpenSSL)->Arg(64)->Arg(20480)->Arg(1 << 20);

// Both must give the same digest, or the comparison means nothing.
bool DigestsAgree() {
  const auto buf = Buffer(20480 + 37);
  MD5_CTX ctx;
  QEL_ASSIST_MD5Init(&ctx);
  QEL_ASSIST_MD5Update(&ctx, buf.data(), static_cast<unsigned>(buf.size()));
  QEL_ASSIST_MD5Final(&ctx);
  unsigned char reference[16];
  OpensslMd5(buf.data(), buf.size(), reference);
  return std::memcmp(ctx.digest, reference, 16) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The key is read when the library loads: without one, start again with a
  // benchmark key so that the RC5 figures can be taken.
  if (std::getenv("QEL_ASSIST_KEY") == nullptr) {
    setenv("QEL_ASSIST_KEY", "bench0key1for2rc", 1);
    execv("/proc/self/exe", argv);
  }
  if (!DigestsAgree()) {
    std::fprintf(stderr, "MD5 digests of QELAssist and OpenSSL differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
