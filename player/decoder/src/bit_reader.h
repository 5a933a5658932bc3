// Big-endian bit reader over one bounded buffer. Bits beyond the end read as
// zero, so a truncated VOP never makes the decoder read outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel::m4v {

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t size) { Reset(data, size); }

    void Reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
        next_ = 0;
        cache_ = 0;
        bits_ = 0;
        Refill();
    }

    // The next n bits (1..32) without consuming them.
    uint32_t Peek(int n) {
        if (bits_ < 32) Refill();
        return static_cast<uint32_t>(cache_ >> (64 - n));
    }

    // Consumes n (0..32) bits after a Peek of at least n bits.
    void SkipPeeked(int n) {
        cache_ <<= n;
        bits_ -= n;
    }

    void Skip(int n) {
        while (n > 32) {
            Consume(32);
            n -= 32;
        }
        Consume(n);
    }
    uint32_t Read(int n) {
        if (n <= 0) return 0;
        const uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
    uint32_t Read1() { return Read(1); }

    // Lets the reader run on to `size` bytes of the same data (at least the
    // current size), from the bit it has reached.
    void Extend(size_t size) {
        if (size <= size_) return;
        const size_t pos = BitPos();
        size_ = size;
        next_ = pos >> 3;
        cache_ = 0;
        bits_ = 0;
        Refill();
        Consume(static_cast<int>(pos & 7));
    }

    // Bits consumed so far.
    size_t BitPos() const { return next_ * 8 - static_cast<size_t>(bits_); }
    // Byte position of the reader: the bytes wholly or partly consumed.
    size_t BytePos() const { return (BitPos() + 7) >> 3; }
    size_t Size() const { return size_; }
    // Bits to the next byte boundary (8 when already aligned).
    int BitsToByteBoundary() const { return 8 - static_cast<int>(BitPos() & 7); }
    bool Exhausted() const { return BitPos() > size_ * 8; }
    // True when the reader is well past the data (a damaged or truncated VOP).
    bool Overrun() const { return BitPos() > size_ * 8 + 64; }

private:
    void Consume(int n) {
        if (bits_ < n) Refill();
        cache_ = n == 64 ? 0 : cache_ << n;
        bits_ -= n;
    }

    // Tops the cache up to at least 56 valid bits. Bits below the valid ones
    // may already hold the following data; loading it again sets the same
    // bits, so OR-ing is safe.
    void Refill() {
        if (next_ + 8 <= size_) {
            uint64_t raw;
            std::memcpy(&raw, data_ + next_, 8);
            cache_ |= __builtin_bswap64(raw) >> bits_;
            const int bytes = (63 - bits_) >> 3;
            next_ += static_cast<size_t>(bytes);
            bits_ += bytes * 8;
            return;
        }
        while (bits_ <= 56) {
            const uint64_t b = next_ < size_ ? data_[next_] : 0u;
            cache_ |= b << (56 - bits_);
            ++next_;
            bits_ += 8;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;     // next byte to load into the cache
    uint64_t cache_ = 0;  // valid bits at the top
    int bits_ = 0;        // number of valid bits in the cache
};

}  // namespace qel::m4v
