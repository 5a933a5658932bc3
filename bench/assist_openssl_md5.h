#pragma once
#include <cstddef>

// MD5 of `len` bytes by OpenSSL.
void OpensslMd5(const unsigned char* data, size_t len, unsigned char digest[16]);
