/*
 * Builds a small delta from the format byte and the new file deflated against the old one,
 * throwing when the old file exceeds 32 KiB.
 */
#include "patchlib/core/SmallDelta.h"

#include "patchlib/core/Zlib.h"

#include <stdexcept>

namespace patchlib {

Bytes EncodeSmallDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize) {
    if (oldSize > kMaxSmallDeltaOld) throw std::invalid_argument("old file too large for a small delta");
    Bytes out{kSmallDeltaFormat};
    Bytes stream = DeflateRaw(newData, newSize, oldData, oldSize);
    PutBytes(out, stream.data(), stream.size());
    return out;
}

}  // namespace patchlib
