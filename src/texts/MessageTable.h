// The numbered user texts of Language.Txt. The file stays open for the whole run and every lookup
// reads it again from the start, so lookups do not depend on each other or on their order.
// Portable: C stdio and the platform lock only.
#pragma once

#include <cstdio>
#include <string>

#include "platform/Threads.h"

class MessageTable {
public:
    static constexpr int kLookupSize = 5000;
    static constexpr int kPreloadSize = 1000;

    MessageTable() = default;
    ~MessageTable();
    MessageTable(const MessageTable&) = delete;
    MessageTable& operator=(const MessageTable&) = delete;

    // Opens the text file for reading without line-end translation. A missing file is no failure:
    // every lookup then gives the empty text. Returns whether the file is open.
    bool open(const char* fileName = "Language.Txt");

    // Message `number` in the shared lookup buffer, valid until the next lookup: for the main
    // thread only. A number of 0 or less reads nothing and leaves the buffer as it was.
    const char* lookup(int number);

    // A copy of message `number`, made under the lookup lock: safe on any thread at any time.
    std::string Copy(int number);

    // Copies message `number` into a buffer of kPreloadSize characters. A longer text is cut at
    // kPreloadSize - 1 characters; the texts are plain language, so the cut needs no care for words.
    void preload(int number, char* buffer);

    void close();

private:
    const char* LookupLocked(int number);

    platform::Lock lock_;
    std::FILE* file_ = nullptr;
    char buffer_[kLookupSize] = {};
};

extern MessageTable messageTable;
