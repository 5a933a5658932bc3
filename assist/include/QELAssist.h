// QELAssist: the packet ciphers and the MD5 digest of the kit.
//
// The cipher exports work in place on the caller's buffer with the cipher chosen
// by a CIPHER_TYPE number. RC5, the Blowfish variant and RC4 are keyed once, when
// the library loads, with the 16-character key setting (environment variable
// QEL_ASSIST_KEY, else the file QELAssist.key beside the library). Without a
// valid key those three refuse to run (result -1); types 0 and 2 and MD5 still work.
#pragma once
#include <stddef.h>

#include "qel/wintypes.h"

// Cipher selector of QEL_ASSIST_Encrypt and QEL_ASSIST_Decrypt. The number is
// compared as unsigned: every value other than 0 to 4 (negative ones included)
// selects RC5 like CIPHER_RC5.
enum CIPHER_TYPE {
  CIPHER_NONE = 0,
  CIPHER_RC5 = 1,
  CIPHER_NONE2 = 2,
  CIPHER_BLOWFISH = 3,
  CIPHER_RC4 = 4,
};

// Largest buffer, in bytes, that the cipher exports accept.
#define QEL_ASSIST_MAX_LEN 20480

// MD5 context owned by the caller; this exact 104-byte layout is shared with
// the libraries that hand it in.
typedef struct QEL_MD5_CTX {
  DWORD count[2];   // bits fed so far: low word, high word
  DWORD state[4];   // chaining words A, B, C, D
  BYTE buffer[64];  // bytes of the current incomplete block
  BYTE digest[16];  // the digest, written by QEL_ASSIST_MD5Final
} MD5_CTX;
#ifdef __cplusplus
static_assert(sizeof(MD5_CTX) == 104, "MD5_CTX is 104 bytes");
static_assert(offsetof(MD5_CTX, count) == 0, "MD5_CTX layout");
static_assert(offsetof(MD5_CTX, state) == 8, "MD5_CTX layout");
static_assert(offsetof(MD5_CTX, buffer) == 24, "MD5_CTX layout");
static_assert(offsetof(MD5_CTX, digest) == 88, "MD5_CTX layout");
#else
_Static_assert(sizeof(MD5_CTX) == 104, "MD5_CTX is 104 bytes");
_Static_assert(offsetof(MD5_CTX, digest) == 88, "MD5_CTX layout");
#endif

// The library's version text; the same address on every call.
QEL_EXPORT const char* QEL_CALL QEL_ASSIST_GetVersion(void);

// Enciphers `len` bytes of `buffer` in place. Returns the number of bytes of
// enciphered data: `len` for types 0 and 2 (buffer untouched) and RC4; `len`
// rounded up to a multiple of 8 for RC5, which writes up to 7 bytes past `len`
// (the buffer must hold them); for the Blowfish variant `len`, or 0 when `len` is
// not a multiple of 8 (buffer untouched). Returns -1 and writes nothing when
// `len` is negative or above QEL_ASSIST_MAX_LEN, when `buffer` is NULL under RC5
// or Blowfish, or when the selected cipher has no valid key. RC4 with a NULL
// buffer returns 0.
QEL_EXPORT int QEL_CALL QEL_ASSIST_Encrypt(int type, unsigned char* buffer, int len);

// Deciphers `len` bytes of `buffer` in place. RC5 deciphers whole 8-byte blocks
// only and leaves a shorter tail as it was; it returns `len`. Other results as
// for QEL_ASSIST_Encrypt. RC4 enciphers and deciphers with one operation on one
// process-wide keystream shared by both exports.
QEL_EXPORT int QEL_CALL QEL_ASSIST_Decrypt(int type, unsigned char* buffer, int len);

// MD5 of RFC 1321 over the caller's context. Each returns 0, or -1 for a NULL
// context (and Update also for NULL data with a nonzero length).
QEL_EXPORT int QEL_CALL QEL_ASSIST_MD5Init(MD5_CTX* ctx);
QEL_EXPORT int QEL_CALL QEL_ASSIST_MD5Update(MD5_CTX* ctx, const unsigned char* data, unsigned int len);
// Pads, appends the length and leaves the 16 digest bytes in ctx->digest.
QEL_EXPORT int QEL_CALL QEL_ASSIST_MD5Final(MD5_CTX* ctx);
