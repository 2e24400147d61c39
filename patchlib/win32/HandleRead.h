// Positioned reads through an open Win32 handle, shared by the engine's files and the program
// check, which must read the very file it holds open rather than look the name up again.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace patchlib {

// True only when all `size` bytes at `offset` arrived; a short file is a failure, not a short read.
inline bool ReadHandleAt(HANDLE handle, uint64_t offset, void* buffer, size_t size) {
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a DWORD count; large requests go in pieces.
        DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30)), got = 0;
        if (!ReadFile(handle, to, chunk, &got, &at) || got == 0) return false;
        to += got, offset += got, size -= got;
    }
    return true;
}

}  // namespace patchlib
