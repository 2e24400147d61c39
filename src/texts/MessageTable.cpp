#include "texts/MessageTable.h"

#include <cstring>

MessageTable messageTable;

namespace {

bool IsUncounted(const char* line) { return line[0] == '*' || line[0] == '\r' || line[0] == '\n'; }

// The text ends at its first line end, and every '_' is dropped.
void Clean(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0' && *in != '\r' && *in != '\n'; ++in) {
        if (*in != '_') *out++ = *in;
    }
    *out = '\0';
}

}  // namespace

MessageTable::~MessageTable() { close(); }

bool MessageTable::open(const char* fileName) {
    platform::ScopedLock guard(lock_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(fileName, "rb");
    return file_ != nullptr;
}

void MessageTable::close() {
    platform::ScopedLock guard(lock_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

const char* MessageTable::lookup(int number) {
    platform::ScopedLock guard(lock_);
    return LookupLocked(number);
}

std::string MessageTable::Copy(int number) {
    platform::ScopedLock guard(lock_);
    return LookupLocked(number);
}

void MessageTable::preload(int number, char* buffer) {
    platform::ScopedLock guard(lock_);
    const char* text = LookupLocked(number);
    std::size_t length = std::strlen(text);
    if (length > kPreloadSize - 1) length = kPreloadSize - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

const char* MessageTable::LookupLocked(int number) {
    if (number <= 0) return buffer_;
    // Without the file, and past its last message, the text is empty: the caller shows an empty
    // text rather than whatever an earlier lookup left behind.
    if (file_ == nullptr) {
        buffer_[0] = '\0';
        return buffer_;
    }
    std::rewind(file_);
    // Wide count: a huge number plus the comment lines passed must not overflow.
    for (long long read = 0, count = number; read < count; ++read) {
        if (std::fgets(buffer_, kLookupSize, file_) == nullptr) {
            buffer_[0] = '\0';
            return buffer_;
        }
        if (IsUncounted(buffer_)) ++count;
    }
    Clean(buffer_);
    return buffer_;
}
