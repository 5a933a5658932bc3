// OpenSSL's MD5, the reference that bench_assist measures beside the kit's.
// Kept in its own file: OpenSSL's MD5_CTX and the kit's share a name.
#include "assist_openssl_md5.h"

// The low-level MD5 calls are deprecated in OpenSSL 3 but remain its fastest
// path (no provider look-up per digest), which makes for the fairest reference.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

void OpensslMd5(const unsigned char* data, size_t len, unsigned char digest[16]) {
  MD5_CTX ctx;
  MD5_Init(&ctx);
  MD5_Update(&ctx, data, len);
  MD5_Final(digest, &ctx);
}
