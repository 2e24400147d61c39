// Little-endian fixed-size numbers and LEB128 varints for the patch container, the delta and the
// journal. The reader never reads past its end: once a read fails every later read fails too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace patchlib {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& out, uint8_t v) { out.push_back(v); }
inline void PutU16(Bytes& out, uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU64(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBytes(Bytes& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes AC
// 02, and 0 a single 00.
inline void PutVarint(Bytes& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}
// Interleaves the signs so that small negative numbers make short varints too: 0, -1, 1, -2 become
// 0, 1, 2, 3. The right shift of v gives all ones for a negative number, which flips the remaining
// bits.
inline uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// Reads from memory it does not own, which must outlive it. A failed read returns zero, an empty
// string or false, so a caller can read several fields and check Ok() once afterwards.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return ok_ && at_ == end_; }

    uint8_t U8() { return static_cast<uint8_t>(Number(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    uint64_t U64() { return Number(8); }

    bool Copy(void* out, size_t size) {
        if (!Take(size)) return false;
        // Take has already moved at_ past the bytes, so they lie just before it.
        std::memcpy(out, at_ - size, size);
        return true;
    }
    std::string Text(size_t size) {
        if (!Take(size)) return std::string();
        return std::string(reinterpret_cast<const char*>(at_ - size), size);
    }
    // At most ten bytes; a value that does not fit 64 bits fails.
    uint64_t Varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!Take(1)) return 0;
            uint8_t byte = at_[-1];
            // Nine bytes carry 63 bits, so the tenth may add only bit 63: anything above 1 would
            // overflow or run on.
            if (shift == 63 && byte > 1) break;
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return value;
        }
        ok_ = false;
        return 0;
    }

private:
    bool Take(size_t size) {
        // Comparing with the bytes left, instead of advancing first, keeps a huge size from
        // overflowing the pointer.
        if (!ok_ || static_cast<size_t>(end_ - at_) < size) {
            ok_ = false;
            return false;
        }
        at_ += size;
        return true;
    }
    uint64_t Number(int size) {
        if (!Take(size)) return 0;
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(at_[i - size]) << (8 * i);
        return v;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

}  // namespace patchlib
