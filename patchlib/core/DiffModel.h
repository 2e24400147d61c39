// How the executable delta models its differences for range coding (method 2 of its diff
// stream): most are zero, and the rest sit in operands of moved code that the maps did not point
// right, so whether a difference is zero is told by the old byte before it and by which of the
// last four differences were zero, and a nonzero one by the last difference. One model serves
// the patch maker's encoder and the decoder, so that both see the same probabilities.
#pragma once

#include "patchlib/core/DiffSource.h"
#include "patchlib/core/RangeDecoder.h"

#include <vector>

namespace patchlib {

class DiffModel {
public:
    DiffModel() : zero_(16 * 256, kEvenOdds), value_(256 * 256, kEvenOdds) {}

    // The difference of the byte after `old`: `diff` as given to an encoder, as decoded by a
    // decoder. Coder::Bit(probability, bit) codes or decodes one bit and returns it.
    template <class Coder>
    uint8_t Code(Coder& coder, uint8_t old, uint8_t diff) {
        int nonzero = coder.Bit(zero_[recent_ * 256u + lastOld_], diff != 0);
        unsigned node = 1;
        if (nonzero) {
            uint16_t* tree = &value_[lastDiff_ * 256u];
            for (int i = 7; i >= 0; --i) node = node * 2 + static_cast<unsigned>(coder.Bit(tree[node], (diff >> i) & 1));
        }
        uint8_t value = nonzero ? static_cast<uint8_t>(node) : 0;
        recent_ = static_cast<uint8_t>((recent_ << 1 | nonzero) & 15);
        lastDiff_ = value;
        lastOld_ = old;
        return value;
    }

private:
    std::vector<uint16_t> zero_, value_;
    uint8_t recent_ = 0, lastDiff_ = 0, lastOld_ = 0;
};

class ModelledDiff : public DiffSource {
public:
    ModelledDiff(InputFile& file, uint64_t offset, uint64_t size) : decoder_(file, offset, size) {}

    bool AddTo(uint8_t* bytes, size_t size) override {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + model_.Code(decoder_, bytes[i], 0));
        return !decoder_.Failed();
    }
    bool Finished() override { return decoder_.Finished(); }

private:
    RangeDecoder decoder_;
    DiffModel model_;
};

}  // namespace patchlib
