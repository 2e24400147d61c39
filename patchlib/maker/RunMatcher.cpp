/*
 * Describes the new file as runs that nearly match the old one, with inserted bytes between them.
 * The constructor sorts the suffixes of the old file; Run walks the new file, asks Search for the
 * longest match and weighs it against going on along the last run. Once a match wins, the last run
 * is stretched forward and the new one backward, and Emit writes the differences, inserted bytes
 * and control numbers. Run moves its result out, so a Matcher serves once.
 */
#include "patchlib/maker/RunMatcher.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace patchlib {

namespace {

// A match found anew is taken only when it beats going on along the last run by this many bytes.
constexpr int64_t kMargin = 8;

size_t CommonPrefix(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
    size_t limit = std::min(aSize, bSize), n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // On a little-endian machine the lowest differing bit lies in the first differing byte:
        // bit 17 gives 17 / 8 = 2, so two more bytes match.
        if (x != y) return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

class Matcher {
public:
    Matcher(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize)
        : old_(oldData), oldSize_(oldSize), new_(newData), newSize_(newSize), suffixes_(oldSize) {
        if (oldSize > 0 && divsufsort(oldData, suffixes_.data(), static_cast<saidx_t>(oldSize)) != 0)
            throw std::runtime_error("suffix sorting failed");
    }

    RunStreams Run() {
        size_t scan = 0, length = 0, pos = 0;
        size_t lastScan = 0, lastPos = 0;
        int64_t lastOffset = 0;
        while (scan < newSize_) {
            int64_t oldScore = 0;  // bytes of [scan, scored) that going on along the last run would match
            size_t scored = scan += length;
            for (; scan < newSize_; ++scan) {
                length = Search(scan, pos);
                for (; scored < scan + length; ++scored)
                    if (SameAt(scored, lastOffset)) ++oldScore;
                int64_t found = static_cast<int64_t>(length);
                // An equal score means the last run already matches as much, so these bytes are
                // skipped over. With an oldScore of 20, a match of 28 is passed over and one of 29
                // is taken.
                if ((found == oldScore && found != 0) || found > oldScore + kMargin) break;
                if (SameAt(scan, lastOffset)) --oldScore;
            }
            // At the end of the file the last run still has to be written, whatever the scores.
            if (static_cast<int64_t>(length) == oldScore && scan != newSize_) continue;

            size_t forward = ForwardExtent(lastScan, lastPos, scan);
            size_t backward = scan < newSize_ ? BackwardExtent(scan, pos, lastScan) : 0;
            if (lastScan + forward > scan - backward) {
                // The two extents overlap: split them where the bytes fit the new match better.
                size_t overlap = lastScan + forward - (scan - backward);
                // The score rises where only the last run matches and falls where only the new one
                // does; its peak sets how many overlapping bytes stay with the last run. Of 4
                // bytes split at 1, forward gives up 3 and backward 1.
                long score = 0, best = 0;
                size_t split = 0;
                for (size_t i = 0; i < overlap; ++i) {
                    if (new_[lastScan + forward - overlap + i] == old_[lastPos + forward - overlap + i]) ++score;
                    if (new_[scan - backward + i] == old_[pos - backward + i]) --score;
                    if (score > best) best = score, split = i + 1;
                }
                forward += split - overlap;
                backward -= split;
            }
            Emit(lastScan, lastPos, forward, scan - backward, scan < newSize_ ? pos - backward : lastPos + forward);
            lastScan = scan - backward;
            lastPos = pos - backward;
            lastOffset = static_cast<int64_t>(pos) - static_cast<int64_t>(scan);
        }
        return std::move(out_);
    }

private:
    bool SameAt(size_t n, int64_t offset) const {
        int64_t o = static_cast<int64_t>(n) + offset;
        return o >= 0 && static_cast<size_t>(o) < oldSize_ && old_[o] == new_[n];
    }

    // The longest prefix of new[n..] found in the old file, and where.
    size_t Search(size_t n, size_t& pos) const {
        if (oldSize_ == 0) return pos = 0, 0;
        const uint8_t* key = new_ + n;
        size_t keySize = newSize_ - n, lo = 0, hi = oldSize_ - 1;
        // Narrows down to two neighbours in suffix order around the key's place; the longest
        // common prefix is at one of them, so both are measured below.
        while (hi - lo >= 2) {
            size_t mid = lo + (hi - lo) / 2;
            size_t at = static_cast<size_t>(suffixes_[mid]);
            size_t common = CommonPrefix(old_ + at, oldSize_ - at, key, keySize);
            // When one is a prefix of the other the shorter sorts first, so a suffix that ends
            // early counts as less.
            bool less =
                common < std::min(oldSize_ - at, keySize) ? old_[at + common] < key[common] : oldSize_ - at < keySize;
            (less ? lo : hi) = mid;
        }
        size_t a = static_cast<size_t>(suffixes_[lo]), b = static_cast<size_t>(suffixes_[hi]);
        size_t lengthA = CommonPrefix(old_ + a, oldSize_ - a, key, keySize);
        size_t lengthB = CommonPrefix(old_ + b, oldSize_ - b, key, keySize);
        if (lengthA >= lengthB) return pos = a, lengthA;
        return pos = b, lengthB;
    }

    // How far the run from (new n, old o) goes on before `end`, keeping twice its mismatches
    // under its length at its best point.
    size_t ForwardExtent(size_t n, size_t o, size_t end) const {
        // score * 2 - i is matches less mismatches, and only a new high extends the run: with two
        // matches, two misses and a match it goes 1, 2, 1, 0, 1 and the extent stays 2.
        long score = 0, best = 0;
        size_t extent = 0;
        for (size_t i = 0; n + i < end && o + i < oldSize_;) {
            if (old_[o + i] == new_[n + i]) ++score;
            ++i;
            if (score * 2 - long(i) > best * 2 - long(extent)) best = score, extent = i;
        }
        return extent;
    }

    // The same backwards from (new n, old o), not reaching before `start`.
    size_t BackwardExtent(size_t n, size_t o, size_t start) const {
        long score = 0, best = 0;
        size_t extent = 0;
        for (size_t i = 1; n >= start + i && o >= i; ++i) {
            if (old_[o - i] == new_[n - i]) ++score;
            if (score * 2 - long(i) > best * 2 - long(extent)) best = score, extent = i;
        }
        return extent;
    }

    void Emit(size_t n, size_t o, size_t run, size_t insertEnd, size_t nextOld) {
        // An empty run still gets its control numbers, so control has a record for each call while
        // runs may have fewer.
        if (run > 0) out_.runs.push_back({o, n, run});
        size_t at = out_.diff.size();
        out_.diff.resize(at + run);
        // Wraps modulo 256: new 3 less old 5 is stored as 254, and adding 5 gives 3 again.
        for (size_t i = 0; i < run; ++i) out_.diff[at + i] = static_cast<uint8_t>(new_[n + i] - old_[o + i]);
        PutBytes(out_.extra, new_ + n + run, insertEnd - (n + run));
        PutVarint(out_.control, run);
        PutVarint(out_.control, insertEnd - (n + run));
        // The move counts from the end of the run: after old bytes 100 to 149, going on at 140 is
        // -10.
        PutVarint(out_.control, ZigZag(static_cast<int64_t>(nextOld) - static_cast<int64_t>(o + run)));
    }

    const uint8_t* old_;
    size_t oldSize_;
    const uint8_t* new_;
    size_t newSize_;
    std::vector<saidx_t> suffixes_;
    RunStreams out_;
};

}  // namespace

RunStreams MatchRuns(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize) {
    return Matcher(oldData, oldSize, newData, newSize).Run();
}

}  // namespace patchlib
