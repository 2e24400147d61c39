// A container of a manifest written by hand, for the tests of what the reader refuses: the
// header, the manifest, `dataSize` zero bytes of data and room for the signature.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/PatchFormat.h"

namespace patchtest {

inline patchlib::Bytes RawContainer(uint32_t format, const patchlib::Bytes& manifest, uint32_t entries,
                                    size_t dataSize) {
    patchlib::Bytes out;
    patchlib::PutBytes(out, patchlib::kContainerMagic, 8);
    patchlib::PutU32(out, format);
    patchlib::PutU32(out, 1);
    patchlib::PutU32(out, 2);
    patchlib::PutU32(out, entries);
    patchlib::PutU64(out, manifest.size());
    patchlib::PutU64(out, patchlib::kHeaderSize + manifest.size() + dataSize + patchlib::kSignatureSize);
    patchlib::PutBytes(out, manifest.data(), manifest.size());
    out.resize(out.size() + dataSize + patchlib::kSignatureSize, 0);
    return out;
}

}  // namespace patchtest
