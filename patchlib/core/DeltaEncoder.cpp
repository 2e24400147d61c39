#include "patchlib/core/Delta.h"

#include "patchlib/core/Zlib.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

namespace {

// A match is looked for wherever kBlock bytes of the new file hash like kBlock bytes of the old
// file at a multiple of kStep; every common run of kBlock + kStep - 1 bytes is found.
constexpr size_t kBlock = 32;
constexpr size_t kStep = 16;
// Right after a copy, the old file is tried at the same alignment first: a region replaced by
// one of the same length is the commonest change, and resuming there costs almost nothing.
constexpr size_t kMinAligned = 8;
// A loose copy stops once its mismatches outnumber its matches by this much since its best point.
constexpr int kSlack = 48;
constexpr uint32_t kHashMul = 0x01000193;

uint32_t HashBlock(const uint8_t* p) {
    uint32_t h = 0;
    for (size_t i = 0; i < kBlock; ++i) h = h * kHashMul + p[i];
    return h;
}

uint32_t Power(uint32_t base, size_t exponent) {
    uint32_t result = 1;
    while (exponent--) result *= base;
    return result;
}

class DeltaBuilder {
public:
    void Literal(const uint8_t* data, size_t size) {
        literalRun_ += size;
        PutBytes(literal_, data, size);
    }
    void Copy(uint64_t oldPos, size_t size) { Record(1, oldPos, size); }
    void Mixed(uint64_t oldPos, const uint8_t* oldData, const uint8_t* newData, size_t size) {
        Record(2, oldPos, size);
        size_t at = diff_.size();
        diff_.resize(at + size);
        for (size_t i = 0; i < size; ++i) diff_[at + i] = static_cast<uint8_t>(newData[i] - oldData[i]);
    }
    Bytes Finish(uint64_t oldSize, uint64_t newSize) {
        FlushLiteral();
        Bytes streams[3] = {Deflate(ops_.data(), ops_.size()), Deflate(diff_.data(), diff_.size()),
                            Deflate(literal_.data(), literal_.size())};
        Bytes out;
        PutU8(out, kDeltaFormat);
        PutU64(out, oldSize);
        PutU64(out, newSize);
        for (const Bytes& stream : streams) PutU64(out, stream.size());
        for (const Bytes& stream : streams) PutBytes(out, stream.data(), stream.size());
        return out;
    }

private:
    void FlushLiteral() {
        if (literalRun_ == 0) return;
        PutVarint(ops_, literalRun_ << 2);
        literalRun_ = 0;
    }
    void Record(uint64_t kind, uint64_t oldPos, size_t size) {
        if (size == 0) return;
        FlushLiteral();
        PutVarint(ops_, static_cast<uint64_t>(size) << 2 | kind);
        PutVarint(ops_, ZigZag(static_cast<int64_t>(oldPos - cursor_)));
        cursor_ = oldPos + size;
    }

    Bytes ops_, diff_, literal_;
    uint64_t literalRun_ = 0;
    uint64_t cursor_ = 0;
};

class Matcher {
public:
    Matcher(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
            std::vector<MatchedRun>* copies)
        : old_(oldData), oldSize_(oldSize), new_(newData), newSize_(newSize), copies_(copies) {
        size_t blocks = oldSize >= kBlock ? (oldSize - kBlock) / kStep + 1 : 0;
        bits_ = 10;
        while (bits_ < 28 && (size_t(1) << bits_) < 2 * blocks) ++bits_;
        table_.assign(size_t(1) << bits_, 0);
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t& slot = table_[Bucket(HashBlock(old_ + b * kStep))];
            if (slot == 0) slot = static_cast<uint32_t>(b + 1);  // the first stays: earlier copies are likelier
        }
    }

    Bytes Run() {
        DeltaBuilder out;
        size_t i = 0, pending = 0;
        bool aligned = false;
        uint64_t alignOld = 0;  // old position that belongs to new position `pending`
        const uint32_t outFactor = Power(kHashMul, kBlock);
        uint32_t h = newSize_ >= kBlock ? HashBlock(new_) : 0;
        while (i + kBlock <= newSize_) {
            size_t bestLen = 0;
            uint64_t bestOld = 0;
            if (aligned && alignOld + (i - pending) < oldSize_) {
                uint64_t o = alignOld + (i - pending);
                size_t len = MatchLength(o, i);
                if (len >= kMinAligned) bestLen = len, bestOld = o;
            }
            if (bestLen < 2 * kBlock) {
                if (uint32_t slot = table_[Bucket(h)]) {
                    uint64_t o = uint64_t(slot - 1) * kStep;
                    size_t len = MatchLength(o, i);
                    if (len >= kBlock && len > bestLen) bestLen = len, bestOld = o;
                }
            }
            if (bestLen == 0) {
                if (i + kBlock < newSize_) h = h * kHashMul + new_[i + kBlock] - outFactor * new_[i];
                ++i;
                continue;
            }
            size_t start = i;
            uint64_t oldStart = bestOld;
            while (start > pending && oldStart > 0 && new_[start - 1] == old_[oldStart - 1]) --start, --oldStart;
            size_t exact = bestLen + (i - start);
            size_t back = LooseBackward(oldStart, start, start - pending);
            out.Literal(new_ + pending, start - back - pending);
            out.Mixed(oldStart - back, old_ + oldStart - back, new_ + start - back, back);
            out.Copy(oldStart, exact);
            size_t end = start + exact;
            uint64_t oldEnd = oldStart + exact;
            size_t forward = LooseForward(oldEnd, end);
            out.Mixed(oldEnd, old_ + oldEnd, new_ + end, forward);
            if (copies_) copies_->push_back({oldStart - back, start - back, back + exact + forward});
            pending = i = end + forward;
            alignOld = oldEnd + forward;
            aligned = true;
            if (i + kBlock <= newSize_) h = HashBlock(new_ + i);
        }
        out.Literal(new_ + pending, newSize_ - pending);
        return out.Finish(oldSize_, newSize_);
    }

private:
    size_t Bucket(uint32_t h) const { return (h * 0x9E3779B1u) >> (32 - bits_); }

    size_t MatchLength(uint64_t o, size_t n) const {
        size_t limit = std::min<uint64_t>(oldSize_ - o, newSize_ - n);
        const uint8_t* a = old_ + o;
        const uint8_t* b = new_ + n;
        size_t len = 0;
        while (len + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y) break;
            len += 8;
        }
        while (len < limit && a[len] == b[len]) ++len;
        return len;
    }

    // Length of the loosely matching run that follows (old o, new n): where matches most exceed
    // mismatches, given up once mismatches have gained kSlack on the best point.
    size_t LooseForward(uint64_t o, size_t n) const {
        int score = 0, best = 0;
        size_t bestLen = 0;
        for (size_t k = 0; o + k < oldSize_ && n + k < newSize_; ++k) {
            score += old_[o + k] == new_[n + k] ? 1 : -1;
            if (score > best) best = score, bestLen = k + 1;
            else if (score < best - kSlack) break;
        }
        return bestLen;
    }

    // The same before (old o, new n), over at most `room` bytes.
    size_t LooseBackward(uint64_t o, size_t n, size_t room) const {
        int score = 0, best = 0;
        size_t bestLen = 0;
        for (size_t k = 1; k <= room && k <= o; ++k) {
            score += old_[o - k] == new_[n - k] ? 1 : -1;
            if (score > best) best = score, bestLen = k;
            else if (score < best - kSlack) break;
        }
        return bestLen;
    }

    const uint8_t* old_;
    size_t oldSize_;
    const uint8_t* new_;
    size_t newSize_;
    std::vector<MatchedRun>* copies_;
    int bits_;
    std::vector<uint32_t> table_;
};

}  // namespace

Bytes EncodeDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                  std::vector<MatchedRun>* copies) {
    return Matcher(oldData, oldSize, newData, newSize, copies).Run();
}

}  // namespace patchlib
