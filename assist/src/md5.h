// MD5 (RFC 1321) over the caller-owned MD5_CTX record of the public header.
#pragma once
#include <QELAssist.h>

#include <cstddef>
#include <cstdint>

namespace qel::assist {

void Md5Init(MD5_CTX& ctx);
void Md5Update(MD5_CTX& ctx, const uint8_t* data, size_t len);
// Leaves the digest in ctx.digest; the rest of the context is not cleared.
void Md5Final(MD5_CTX& ctx);

// The block function over `blocks` consecutive 64-byte blocks.
void Md5Compress(uint32_t state[4], const uint8_t* data, size_t blocks);

}  // namespace qel::assist
