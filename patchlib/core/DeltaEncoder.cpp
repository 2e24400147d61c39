#include "patchlib/core/Delta.h"

#include "patchlib/core/Zlib.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

namespace {

// A match is looked for wherever kBlock bytes of the new file hash like kBlock bytes of the old
// file at a multiple of the step; every common run of kBlock + step - 1 bytes is found.
constexpr size_t kBlock = 32;
constexpr size_t kMinStep = 16;
// The table of the old file's blocks is at most 2^kMaxTableBits slots of 4 bytes (256 MB), kept
// at most half full: past 2^(kMaxTableBits - 1) blocks of kMinStep bytes (512 MB) the step grows
// instead, so that the table stays the same size whatever the file's. A slot holds the block's
// number in its low kIndexBits and bits of its hash above, so that most positions whose hash
// only shares the slot are told apart without reading the old file there.
constexpr int kMaxTableBits = 26;
constexpr int kIndexBits = kMaxTableBits - 1;
constexpr uint32_t kIndexMask = (uint32_t(1) << kIndexBits) - 1;
constexpr size_t kMaxBlocks = kIndexMask;
// Right after a copy, the old file is tried at the same alignment first: a region replaced by
// one of the same length is the commonest change, and resuming there costs almost nothing.
constexpr size_t kMinAligned = 8;
// A loose copy stops once its mismatches outnumber its matches by this much since its best point.
constexpr int kSlack = 48;
constexpr uint32_t kHashMul = 0x01000193;
// What a look at an unrelated place of the old file may make resident, counted towards the next
// window step: a system maps a whole large page of its file cache on one fault, up to 2 MB on x86.
constexpr uint64_t kProbeCost = 2 << 20;
constexpr size_t kComparePiece = 1 << 20;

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

// Reads the files a piece at a time, telling `touched` how far it went, so that a long insertion
// or loose copy moves the window on too.
class DeltaBuilder {
public:
    explicit DeltaBuilder(std::function<void(uint64_t)> touched)
        : touched_(std::move(touched)), ops_(opsSpool_), diff_(diffSpool_), literal_(literalSpool_) {}

    void Literal(const uint8_t* data, size_t size) {
        literalRun_ += size;
        for (size_t done = 0; done < size; done += kComparePiece) {
            size_t n = std::min(size - done, kComparePiece);
            literal_.Write(data + done, n);
            touched_(n);
        }
    }
    void Copy(uint64_t oldPos, size_t size) { Record(1, oldPos, size); }
    void Mixed(uint64_t oldPos, const uint8_t* oldData, const uint8_t* newData, size_t size) {
        Record(2, oldPos, size);
        uint8_t added[256];
        for (size_t done = 0; done < size;) {
            size_t n = std::min(size - done, sizeof added);
            for (size_t i = 0; i < n; ++i) added[i] = static_cast<uint8_t>(newData[done + i] - oldData[done + i]);
            diff_.Write(added, n);
            touched_(2 * n);
            done += n;
        }
    }
    void Finish(uint64_t oldSize, uint64_t newSize, Spool& out) {
        FlushLiteral();
        ops_.Finish();
        diff_.Finish();
        literal_.Finish();
        Bytes header;
        PutU8(header, kDeltaFormat);
        PutU64(header, oldSize);
        PutU64(header, newSize);
        for (const Spool* stream : {&opsSpool_, &diffSpool_, &literalSpool_}) PutU64(header, stream->Size());
        out.Write(header.data(), header.size());
        for (const Spool* stream : {&opsSpool_, &diffSpool_, &literalSpool_}) out.Append(*stream);
    }

private:
    void FlushLiteral() {
        if (literalRun_ == 0) return;
        PutOp(literalRun_ << 2);
        literalRun_ = 0;
    }
    void Record(uint64_t kind, uint64_t oldPos, size_t size) {
        if (size == 0) return;
        FlushLiteral();
        PutOp(static_cast<uint64_t>(size) << 2 | kind);
        PutOp(ZigZag(static_cast<int64_t>(oldPos - cursor_)));
        cursor_ = oldPos + size;
    }
    void PutOp(uint64_t value) {
        varint_.clear();
        PutVarint(varint_, value);
        ops_.Write(varint_.data(), varint_.size());
    }

    std::function<void(uint64_t)> touched_;
    Bytes varint_;
    Spool opsSpool_, diffSpool_, literalSpool_;
    DeflateStream ops_, diff_, literal_;
    uint64_t literalRun_ = 0;
    uint64_t cursor_ = 0;
};

class Matcher {
public:
    Matcher(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
            std::vector<MatchedRun>* copies, const WindowStep& windowStep)
        : old_(oldData), oldSize_(oldSize), new_(newData), newSize_(newSize), copies_(copies), windowStep_(windowStep) {
        size_t positions = oldSize >= kBlock ? oldSize - kBlock + 1 : 0;
        step_ = std::max(kMinStep, (positions + kMaxBlocks - 1) / kMaxBlocks);
        size_t blocks = positions ? (positions - 1) / step_ + 1 : 0;
        bits_ = 10;
        while (bits_ < kMaxTableBits && (size_t(1) << bits_) < 2 * blocks) ++bits_;
        table_.assign(size_t(1) << bits_, 0);
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t h = HashBlock(old_ + b * step_);
            uint32_t& slot = table_[Bucket(h)];
            if (slot == 0)
                slot = static_cast<uint32_t>(b + 1) | Tag(h);  // the first stays: earlier copies are likelier
            Touched(step_);
        }
    }

    void Run(Spool& result) {
        DeltaBuilder out([this](uint64_t bytes) { Touched(bytes); });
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
                uint32_t slot = table_[Bucket(h)];
                if (slot != 0 && (slot & ~kIndexMask) == Tag(h)) {
                    uint64_t o = uint64_t((slot & kIndexMask) - 1) * step_;
                    Touched(kProbeCost);
                    size_t len = MatchLength(o, i);
                    if (len >= kBlock && len > bestLen) bestLen = len, bestOld = o;
                }
            }
            if (bestLen == 0) {
                Touched(1);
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
        out.Finish(oldSize_, newSize_, result);
    }

private:
    size_t Bucket(uint32_t h) const { return (h * 0x9E3779B1u) >> (32 - bits_); }
    // Bits of the hash that the bucket's number does not already stand for.
    static uint32_t Tag(uint32_t h) { return h << kIndexBits; }

    void Touched(uint64_t bytes) {
        touched_ += bytes;
        if (touched_ < kWindowStep) return;
        touched_ = 0;
        if (windowStep_) windowStep_();
    }

    // Compared a piece at a time, so that a copy through most of a large file moves the window
    // on as it goes.
    size_t MatchLength(uint64_t o, size_t n) {
        size_t limit = std::min<uint64_t>(oldSize_ - o, newSize_ - n);
        size_t len = 0;
        while (len < limit) {
            size_t piece = std::min(limit - len, kComparePiece);
            size_t same = SameBytes(old_ + o + len, new_ + n + len, piece);
            len += same;
            Touched(2 * same);
            if (same < piece) break;
        }
        return len;
    }

    static size_t SameBytes(const uint8_t* a, const uint8_t* b, size_t limit) {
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
    size_t LooseForward(uint64_t o, size_t n) {
        int score = 0, best = 0;
        size_t bestLen = 0;
        for (size_t k = 0; o + k < oldSize_ && n + k < newSize_; ++k) {
            if (k % kComparePiece == kComparePiece - 1) Touched(2 * kComparePiece);
            score += old_[o + k] == new_[n + k] ? 1 : -1;
            if (score > best) best = score, bestLen = k + 1;
            else if (score < best - kSlack) break;
        }
        return bestLen;
    }

    // The same before (old o, new n), over at most `room` bytes.
    size_t LooseBackward(uint64_t o, size_t n, size_t room) {
        int score = 0, best = 0;
        size_t bestLen = 0;
        for (size_t k = 1; k <= room && k <= o; ++k) {
            if (k % kComparePiece == 0) Touched(2 * kComparePiece);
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
    const WindowStep& windowStep_;
    uint64_t touched_ = 0;
    size_t step_;
    int bits_;
    std::vector<uint32_t> table_;
};

}  // namespace

void EncodeDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize, Spool& out,
                 std::vector<MatchedRun>* copies, const WindowStep& windowStep) {
    Matcher(oldData, oldSize, newData, newSize, copies, windowStep).Run(out);
}

Bytes EncodeDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                  std::vector<MatchedRun>* copies) {
    Spool out;
    EncodeDelta(oldData, oldSize, newData, newSize, out, copies, WindowStep());
    return out.ToBytes();
}

}  // namespace patchlib
