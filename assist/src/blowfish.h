// Blowfish, in two forms built from one core:
// - the published cipher: P-array and S-boxes start from the digits of pi,
//   blocks are two big-endian halves;
// - the kit's variant (cipher type 3): the P-array starts from zeros, five
//   S-box words differ from the published tables, blocks are two
//   little-endian halves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::assist {

// Published initial tables: the fractional hexadecimal digits of pi.
extern const uint32_t kBlowfishPiP[18];
extern const uint32_t kBlowfishPiS[4][256];

struct BlowfishKey {
  uint32_t P[18];
  uint32_t S[4][256];
};

// One S-box word that replaces a published initial value.
struct SBoxWord {
  uint8_t box;  // 0 to 3
  uint8_t index;
  uint32_t value;
};

// Where the key schedule starts from.
struct BlowfishInit {
  bool zeroP;                       // P-array from zeros instead of pi
  std::span<const SBoxWord> words;  // S-box words replaced before keying
};

enum class BlockOrder { kBigEndian, kLittleEndian };

// Runs the key schedule over `keyLen` key bytes (1 to 56 in the published cipher).
void BlowfishSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen, const BlowfishInit& init);

void BlowfishEncipherWords(const BlowfishKey& k, uint32_t& L, uint32_t& R);
void BlowfishDecipherWords(const BlowfishKey& k, uint32_t& L, uint32_t& R);

void BlowfishEncipherBlock(const BlowfishKey& k, uint8_t block[8], BlockOrder order);
void BlowfishDecipherBlock(const BlowfishKey& k, uint8_t block[8], BlockOrder order);

// The published cipher's key schedule.
void BlowfishStandardSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen);

// The variant of cipher type 3.
extern const SBoxWord kVariantSBoxWords[5];
void BlowfishVariantSchedule(BlowfishKey& k, const uint8_t* key, size_t keyLen);

// Enciphers or deciphers `len` bytes in place as independent little-endian
// blocks. Returns false, leaving the buffer as it is, when `len` is not a
// multiple of 8.
bool BlowfishVariantBuffer(const BlowfishKey& k, uint8_t* buf, size_t len, bool encipher);

}  // namespace qel::assist
