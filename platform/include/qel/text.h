// Text conversion at the boundary between the kit's UTF-8 and the GBK (code page 936)
// texts on the wire, in files and through the exports.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// nullopt when the input is not valid in the source encoding.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// The longest start of gbk of at most n bytes that splits no double-byte character.
std::string_view CutGbk(std::string_view gbk, size_t n);

// Copies text into a fixed-size record field of n bytes, cut at n - 1 bytes
// without splitting a multi-byte character of the given encoding, zero-filled.
void CopyFixedGbk(char* dst, size_t n, std::string_view gbk);

}  // namespace qel
