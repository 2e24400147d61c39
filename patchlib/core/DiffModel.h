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
        return Step(coder, context_, zero_.data(), value_.data(), old, diff);
    }

    // Decodes the differences of `size` bytes of the old file and adds them to those bytes.
    void AddTo(RangeDecoder& decoder, uint8_t* bytes, size_t size) {
        RangeDecoder::Bits coder(decoder);
        Context context = context_;
        uint16_t* zero = zero_.data();
        uint16_t* value = value_.data();
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(bytes[i] + Step(coder, context, zero, value, bytes[i], 0));
        context_ = context;
    }

private:
    struct Context {
        uint8_t recent = 0, lastDiff = 0, lastOld = 0;
    };

    // Inlined, so that a decoding loop keeps the coder's state and the context in registers.
    template <class Coder>
    [[gnu::always_inline]] static uint8_t Step(Coder& coder, Context& context, uint16_t* zero, uint16_t* value,
                                               uint8_t old, uint8_t diff) {
        int nonzero = coder.Bit(zero[context.recent * 256u + context.lastOld], diff != 0);
        unsigned node = 1;
        if (nonzero) {
            uint16_t* tree = &value[context.lastDiff * 256u];
            for (int i = 7; i >= 0; --i)
                node = node * 2 + static_cast<unsigned>(coder.Bit(tree[node], (diff >> i) & 1));
        }
        uint8_t decoded = nonzero ? static_cast<uint8_t>(node) : 0;
        context.recent = static_cast<uint8_t>((context.recent << 1 | nonzero) & 15);
        context.lastDiff = decoded;
        context.lastOld = old;
        return decoded;
    }

    std::vector<uint16_t> zero_, value_;
    Context context_;
};

class ModelledDiff : public DiffSource {
public:
    ModelledDiff(InputFile& file, uint64_t offset, uint64_t size) : decoder_(file, offset, size) {}

    bool AddTo(uint8_t* bytes, size_t size) override {
        model_.AddTo(decoder_, bytes, size);
        return !decoder_.Failed();
    }
    bool Finished() override { return decoder_.Finished(); }

private:
    RangeDecoder decoder_;
    DiffModel model_;
};

}  // namespace patchlib
