// The owners of the Win32 handles that the program and the patch library hold (the socket's owner
// sits with the sockets). Each kind has its own "none" values and its own release call.
#pragma once

#include <windows.h>

#include "platform/OwnedHandle.h"

namespace platform {

// Files, processes, threads, events: CreateFileA reports failure with INVALID_HANDLE_VALUE, most
// other calls with null, so both mean "none". The pseudo-handle of the current process has the
// value of INVALID_HANDLE_VALUE and needs no release, so it is never owned either.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value Empty() { return nullptr; }
    static bool IsValid(Value handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool Close(Value handle) { return CloseHandle(handle) != 0; }
};
using KernelHandle = OwnedHandle<KernelHandleTraits>;

// A loaded library: one FreeLibrary for each load.
struct ModuleTraits {
    using Value = HMODULE;
    static Value Empty() { return nullptr; }
    static bool IsValid(Value module) { return module != nullptr; }
    static bool Close(Value module) { return FreeLibrary(module) != 0; }
};
using Module = OwnedHandle<ModuleTraits>;

// A directory search of FindFirstFileA, which reports failure with INVALID_HANDLE_VALUE.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Value search) { return search != nullptr && search != INVALID_HANDLE_VALUE; }
    static bool Close(Value search) { return FindClose(search) != 0; }
};
using FindHandle = OwnedHandle<FindHandleTraits>;

// A drawing object (a bitmap, say) that no device context has selected.
struct GdiObjectTraits {
    using Value = HGDIOBJ;
    static Value Empty() { return nullptr; }
    static bool IsValid(Value object) { return object != nullptr; }
    static bool Close(Value object) { return DeleteObject(object) != 0; }
};
using GdiObject = OwnedHandle<GdiObjectTraits>;

}  // namespace platform
