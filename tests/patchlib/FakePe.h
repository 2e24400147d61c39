// A program image as a linker lays it out, for the executable delta's tests: headers, a code
// section holding absolute addresses of its own bytes, and a relocation table listing them.
// Rebuilt with bytes inserted into the code, every address past the insertion moves. The 64-bit
// form (PE32+) holds 64-bit addresses, rip-relative lea instructions pointing into the code, and
// an exception table of the functions' ranges.
#pragma once

#include "TestTree.h"

#include <random>
#include <string>
#include <vector>

namespace patchtest {

constexpr uint32_t kImageBase = 0x400000, kCodeAddress = 0x1000, kCodeOffset = 0x400;
constexpr uint64_t kWideImageBase = 0x180000000;
constexpr uint32_t kFunctionSize = 0x1000;  // of the 64-bit form's functions, before insertions

inline void PutLe(std::string& s, size_t at, uint64_t v, int size = 4) {
    for (int i = 0; i < size; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

struct FakePe {
    bool wide;
    std::string code;                        // filler bytes of the code section, addresses not yet in
    std::vector<uint32_t> pointers;          // offsets in `code` of words that point to...
    std::vector<uint32_t> targets;           // ...these offsets in `code`
    std::vector<uint32_t> leas, leaTargets;  // the same for rip-relative lea (64-bit form)
    std::vector<uint32_t> functions;         // offsets in `code` where functions start (64-bit form)

    explicit FakePe(uint32_t seed, size_t codeSize = 0x30000, bool wide = false) : wide(wide) {
        std::mt19937 random(seed);
        code = Filler(codeSize, seed);
        for (uint32_t at = 16; at + 8 < codeSize; at += 8 + random() % 40) {
            bool lea = wide && random() % 2;
            (lea ? leas : pointers).push_back(at);
            (lea ? leaTargets : targets).push_back(random() % codeSize);
        }
        for (uint32_t at = 0; wide && at < codeSize; at += kFunctionSize) functions.push_back(at);
    }

    // Inserts `count` bytes at `at` of the code: pointers and targets past it move.
    void Insert(uint32_t at, uint32_t count, uint32_t seed) {
        code.insert(at, Filler(count, seed));
        for (auto* offsets : {&pointers, &targets, &leas, &leaTargets, &functions})
            for (uint32_t& p : *offsets) p += p >= at ? count : 0;
    }

    // Random, but in the 64-bit form without bytes that may begin a branch or a rip-relative
    // form, so that every lea is remapped.
    std::string Filler(size_t size, uint32_t seed) const {
        std::string bytes = RandomBytes(size, seed);
        for (char& c : bytes) c = wide ? static_cast<char>(0x90 + static_cast<uint8_t>(c) % 48) : c;
        return bytes;
    }

    std::string Link() const {
        uint32_t codeSize = static_cast<uint32_t>((code.size() + 0x1FF) & ~0x1FFu);
        uint32_t codeEnd = kCodeAddress + ((codeSize + 0xFFF) & ~0xFFFu);
        std::string exceptions;
        for (size_t i = 0; i < functions.size(); ++i) {
            std::string entry(12, '\0');
            uint32_t end = i + 1 < functions.size() ? functions[i + 1] : static_cast<uint32_t>(code.size());
            PutLe(entry, 0, kCodeAddress + functions[i]), PutLe(entry, 4, kCodeAddress + end);
            PutLe(entry, 8, kCodeAddress + functions[i] + 4);
            exceptions += entry;
        }
        uint32_t exceptionSize = static_cast<uint32_t>((exceptions.size() + 0x1FF) & ~0x1FFu);
        uint32_t relocAddress = codeEnd + ((exceptionSize + 0xFFF) & ~0xFFFu);
        uint32_t relocOffset = kCodeOffset + codeSize + exceptionSize;
        std::string relocs;
        for (size_t i = 0; i < pointers.size();) {
            uint32_t page = pointers[i] & ~0xFFFu;
            size_t end = i;
            while (end < pointers.size() && (pointers[end] & ~0xFFFu) == page) ++end;
            std::string block(8 + 2 * (end - i), '\0');
            PutLe(block, 0, kCodeAddress + page);
            PutLe(block, 4, static_cast<uint32_t>(block.size()));
            for (size_t k = i; k < end; ++k)
                PutLe(block, 8 + 2 * (k - i), (wide ? 10u : 3u) << 12 | (pointers[k] & 0xFFF), 2);
            relocs += block;
            i = end;
        }
        std::string image(relocOffset + relocs.size(), '\0');
        image[0] = 'M', image[1] = 'Z';
        PutLe(image, 0x3C, 0x80);
        image.replace(0x80, 4, std::string("PE\0\0", 4));
        PutLe(image, 0x84, wide ? 0x8664 : 0x14C, 2);
        PutLe(image, 0x86, wide ? 3 : 2, 2);        // sections
        PutLe(image, 0x94, wide ? 0xF0 : 0xE0, 2);  // optional header size
        const size_t optional = 0x98, directories = optional + (wide ? 112 : 96);
        PutLe(image, optional, wide ? 0x20B : 0x10B, 2);
        if (wide) PutLe(image, optional + 24, kWideImageBase, 8);
        else PutLe(image, optional + 28, kImageBase);
        if (wide) PutLe(image, directories + 3 * 8, codeEnd), PutLe(image, directories + 3 * 8 + 4, exceptions.size());
        PutLe(image, directories + 5 * 8, relocAddress);
        PutLe(image, directories + 5 * 8 + 4, static_cast<uint32_t>(relocs.size()));
        size_t section = optional + (wide ? 0xF0 : 0xE0);
        auto putSection = [&](uint32_t address, uint32_t size, uint32_t offset, uint32_t characteristics) {
            PutLe(image, section + 12, address), PutLe(image, section + 16, size), PutLe(image, section + 20, offset);
            if (wide) PutLe(image, section + 36, characteristics);
            section += 40;
        };
        putSection(kCodeAddress, codeSize, kCodeOffset, 0x60000020);
        if (wide) putSection(codeEnd, static_cast<uint32_t>(exceptions.size()), kCodeOffset + codeSize, 0x40000040);
        putSection(relocAddress, static_cast<uint32_t>(relocs.size()), relocOffset, 0x42000040);
        image.replace(kCodeOffset, code.size(), code);
        uint64_t base = wide ? kWideImageBase : kImageBase;
        for (size_t i = 0; i < pointers.size(); ++i)
            PutLe(image, kCodeOffset + pointers[i], base + kCodeAddress + targets[i], wide ? 8 : 4);
        for (size_t i = 0; i < leas.size(); ++i) {
            image.replace(kCodeOffset + leas[i], 3, "\x48\x8D\x05");
            PutLe(image, kCodeOffset + leas[i] + 3, leaTargets[i] - (leas[i] + 7));
        }
        image.replace(kCodeOffset + codeSize, exceptions.size(), exceptions);
        image.replace(relocOffset, relocs.size(), relocs);
        return image;
    }
};

}  // namespace patchtest
