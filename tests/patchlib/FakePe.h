// A 32-bit program image as a linker lays it out, for the executable delta's tests: headers, a
// code section holding absolute addresses of its own bytes, and a relocation table listing them.
// Rebuilt with bytes inserted into the code, every address past the insertion moves.
#pragma once

#include "TestTree.h"

#include <random>
#include <string>
#include <vector>

namespace patchtest {

constexpr uint32_t kImageBase = 0x400000, kCodeAddress = 0x1000, kCodeOffset = 0x400;

inline void PutLe(std::string& s, size_t at, uint32_t v, int size = 4) {
    for (int i = 0; i < size; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

struct FakePe {
    std::string code;                // filler bytes of the code section, addresses not yet in
    std::vector<uint32_t> pointers;  // offsets in `code` of words that point to...
    std::vector<uint32_t> targets;   // ...these offsets in `code`

    explicit FakePe(uint32_t seed, size_t codeSize = 0x30000) {
        std::mt19937 random(seed);
        code = RandomBytes(codeSize, seed);
        for (uint32_t at = 16; at + 8 < codeSize; at += 8 + random() % 40) {
            pointers.push_back(at);
            targets.push_back(random() % codeSize);
        }
    }

    // Inserts `count` bytes at `at` of the code: pointers and targets past it move.
    void Insert(uint32_t at, uint32_t count, uint32_t seed) {
        code.insert(at, RandomBytes(count, seed));
        for (uint32_t& p : pointers) p += p >= at ? count : 0;
        for (uint32_t& t : targets) t += t >= at ? count : 0;
    }

    std::string Link() const {
        uint32_t codeSize = static_cast<uint32_t>((code.size() + 0x1FF) & ~0x1FFu);
        uint32_t relocAddress = kCodeAddress + ((codeSize + 0xFFF) & ~0xFFFu), relocOffset = kCodeOffset + codeSize;
        std::string relocs;
        for (size_t i = 0; i < pointers.size();) {
            uint32_t page = pointers[i] & ~0xFFFu;
            size_t end = i;
            while (end < pointers.size() && (pointers[end] & ~0xFFFu) == page) ++end;
            std::string block(8 + 2 * (end - i), '\0');
            PutLe(block, 0, kCodeAddress + page);
            PutLe(block, 4, static_cast<uint32_t>(block.size()));
            for (size_t k = i; k < end; ++k) PutLe(block, 8 + 2 * (k - i), 3u << 12 | (pointers[k] & 0xFFF), 2);
            relocs += block;
            i = end;
        }
        std::string image(relocOffset + relocs.size(), '\0');
        image[0] = 'M', image[1] = 'Z';
        PutLe(image, 0x3C, 0x80);
        image.replace(0x80, 4, std::string("PE\0\0", 4));
        PutLe(image, 0x84, 0x14C, 2);
        PutLe(image, 0x86, 2, 2);          // sections
        PutLe(image, 0x94, 0xE0, 2);       // optional header size
        const size_t optional = 0x98;
        PutLe(image, optional, 0x10B, 2);
        PutLe(image, optional + 28, kImageBase);
        PutLe(image, optional + 96 + 5 * 8, relocAddress);
        PutLe(image, optional + 96 + 5 * 8 + 4, static_cast<uint32_t>(relocs.size()));
        const size_t sections = optional + 0xE0;
        PutLe(image, sections + 12, kCodeAddress), PutLe(image, sections + 16, codeSize), PutLe(image, sections + 20, kCodeOffset);
        PutLe(image, sections + 40 + 12, relocAddress), PutLe(image, sections + 40 + 16, static_cast<uint32_t>(relocs.size()));
        PutLe(image, sections + 40 + 20, relocOffset);
        image.replace(kCodeOffset, code.size(), code);
        for (size_t i = 0; i < pointers.size(); ++i) PutLe(image, kCodeOffset + pointers[i], kImageBase + kCodeAddress + targets[i]);
        image.replace(relocOffset, relocs.size(), relocs);
        return image;
    }
};

}  // namespace patchtest
