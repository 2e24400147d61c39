// 64-bit programs in the executable delta: their rip-relative operands, 64-bit addresses and
// exception table remapped, and the format that says so.
#include "DecodeDelta.h"
#include "EncodeExecutable.h"
#include "FakePe.h"
#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/PeLayout.h"
#include "patchlib/core/RemappedOldFile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using patchlib::Bytes;
using patchlib::OffsetMap;
using patchtest::EncodeExecutable;
using patchtest::PutLe;

uint8_t* Data(std::string& s) { return reinterpret_cast<uint8_t*>(&s[0]); }

// Reads a little-endian number of `size` bytes, starting from its highest byte: 10 20 00 00 gives
// 0x2010. The cast to an unsigned byte matters, since a negative char would fill the upper bits
// with ones.
uint64_t Le(const std::string& s, size_t at, int size = 4) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Image-relative addresses from 0x3000 on moved 0x40 on.
const OffsetMap kAddresses({{0x3000, 0x40}});

// At offset 100 of code that lies at image address 0x1000, each form points at 0x5000.
TEST(RipRelative, RemapsTheCommonFormsInsideTheCodeOnly) {
    struct Case {
        const char* name;
        std::string form;  // the bytes before the operand
        bool remapped;
    };
    // In the forms that move, the byte after the opcode has mode 00 and r/m 101, which in 64-bit
    // code means an address relative to the next instruction. 0x45 instead names a base register
    // and 0x04 announces a SIB byte. C7 05 is relative too, but an immediate follows its operand,
    // so the instruction does not end where the operand does.
    const Case cases[] = {
        {"LeaWithRex", "\x48\x8D\x05", true},    {"MovWithRex", "\x4C\x8B\x1D", true},
        {"MovWithoutRex", "\x8B\x0D", true},     {"StoreWithoutRex", "\x89\x05", true},
        {"IndirectCall", "\xFF\x15", true},      {"IndirectJump", "\xFF\x25", true},
        {"OtherIndirect", "\xFF\x35", false},  // push takes no part
        {"BaseRegister", "\x48\x8D\x45", false}, {"AbsoluteSib", "\x48\x8D\x04", false},
        {"ImmediateFollows", "\xC7\x05", false},
    };
    for (const Case& c : cases) {
        std::string code(400, '\x90');
        // The operand counts from the end of the instruction. For LeaWithRex that is 100 + 3 + 4 =
        // 107, at address 0x106B, so the operand is 0x5000 - 0x106B = 0x3F95. The instruction lies
        // below 0x3000 and stays, its target moves by 0x40, and the remapped operand is 0x3FD5.
        uint32_t end = static_cast<uint32_t>(100 + c.form.size() + 4);
        code.replace(100, c.form.size(), c.form);
        PutLe(code, 100 + c.form.size(), 0x5000 - (0x1000 + end));
        for (bool inside : {true, false}) {
            std::string remapped = code;
            // The outside case starts the code at offset 200, past the form at 100, and raises the
            // address by the same 200 so that offsets and addresses still agree. The empty
            // OffsetMap leaves ordinary branches where they are.
            patchlib::RipCode rip{inside ? 0u : 200u, 400, 0x1000 + (inside ? 0u : 200u), &kAddresses};
            patchlib::RemapBranches(Data(remapped), 0, 0, remapped.size(), remapped.size(), OffsetMap(), rip);
            uint32_t wanted = c.remapped && inside ? 0x5000 + 0x40 - (0x1000 + end) : 0x5000 - (0x1000 + end);
            EXPECT_EQ(Le(remapped, 100 + c.form.size()), wanted) << c.name << (inside ? " inside" : " outside");
        }
    }
    // A form cut short by the end of the code is left alone.
    std::string cut = std::string(8, '\x90') + "\x48\x8D\x05\x01\x02\x03";
    std::string remapped = cut;
    // The instruction needs seven bytes and only six are left, so its operand would reach one byte
    // past the buffer. The address 0x4000 lies in the moved part, so the form is not spared for
    // being below 0x3000.
    patchlib::RemapBranches(Data(remapped), 0, 0, remapped.size(), remapped.size(), OffsetMap(),
                            patchlib::RipCode{0, cut.size(), 0x4000, &kAddresses});
    EXPECT_TRUE(remapped == cut);
}

TEST(WideLayout, RemapsAddressesExceptionTableAndCode) {
    patchtest::FakePe pe(5, 0x8000, true);
    std::string image = pe.Link();
    patchlib::MemoryInputFile file(Data(image), image.size());
    patchlib::PeLayout layout;
    // The same layout object is read again right after the refusal, so a failed Read must not
    // spoil the next one.
    EXPECT_FALSE(layout.Read(file, false)) << "where only 32-bit images are known";
    ASSERT_TRUE(layout.Read(file));
    EXPECT_TRUE(layout.Wide());
    ASSERT_TRUE(layout.HasAddresses());
    std::string remapped = image;
    layout.RemapAddresses(Data(remapped), 0, remapped.size(), kAddresses);
    patchlib::RemapBranches(Data(remapped), 0, 0, remapped.size(), remapped.size(), OffsetMap(),
                            layout.CodeOf(kAddresses));
    // The shift of kAddresses written out by hand, so that the expected values do not depend on
    // OffsetMap.
    auto moved = [](uint64_t address) { return address >= 0x3000 ? address + 0x40 : address; };
    // These are absolute addresses of eight bytes: the image base is added after the move, since
    // the map works on image-relative addresses.
    for (size_t i = 0; i < pe.pointers.size(); ++i)
        ASSERT_EQ(Le(remapped, patchtest::kCodeOffset + pe.pointers[i], 8),
                  patchtest::kWideImageBase + moved(patchtest::kCodeAddress + pe.targets[i]))
            << i;
    for (size_t i = 0; i < pe.leas.size(); ++i) {
        // The lea is seven bytes long with its operand at the fourth. Both its end and its target
        // may move: from 0x2100 to 0x5000 the operand grows from 0x2F00 to 0x2F40, while from
        // 0x3100 to 0x5000 it stays 0x1F00. The cast to 32 bits makes a target behind the
        // instruction wrap as the stored operand does.
        uint64_t end = patchtest::kCodeAddress + pe.leas[i] + 7;
        ASSERT_EQ(Le(remapped, patchtest::kCodeOffset + pe.leas[i] + 3),
                  uint32_t(moved(patchtest::kCodeAddress + pe.leaTargets[i]) - moved(end)))
            << i;
    }
    // The exception table follows the 0x8000 bytes of code and has three image-relative fields of
    // four bytes per function, each of which moves by itself.
    size_t table = patchtest::kCodeOffset + 0x8000;
    for (size_t i = 0; i < pe.functions.size() * 3; ++i)
        ASSERT_EQ(Le(remapped, table + 4 * i), moved(Le(image, table + 4 * i))) << i;
}

// Block by block, the decoder's view is the patch maker's; where only 32-bit images are known
// (format 2), a 64-bit one keeps its addresses and only its branches move.
TEST(WideLayout, OldFileReadAnywhereAsRemappedWhole) {
    std::string image = patchtest::FakePe(6, 0x48000, true).Link();
    // Branches get a map other than kAddresses, so that using one in place of the other would show
    // in the comparison.
    const OffsetMap branches({{0x9000, 0x40}});
    patchlib::MemoryInputFile file(Data(image), image.size());
    patchlib::PeLayout layout;
    ASSERT_TRUE(layout.Read(file));
    std::string wide = image, narrow = image;
    layout.RemapAddresses(Data(wide), 0, wide.size(), kAddresses);
    patchlib::RemapBranches(Data(wide), 0, 0, wide.size(), wide.size(), branches, layout.CodeOf(kAddresses));
    // Without the last argument no rip-relative operand is touched, and RemapAddresses is not
    // called for this copy either.
    patchlib::RemapBranches(Data(narrow), 0, 0, narrow.size(), narrow.size(), branches);
    for (bool isWide : {true, false}) {
        const std::string& whole = isWide ? wide : narrow;
        patchlib::RemappedOldFile old(file, branches, kAddresses, isWide);
        ASSERT_TRUE(old.Scan());
        std::mt19937 random(9);
        for (int i = 0; i < 300; ++i) {
            // Random starts and lengths make reads begin and end in the middle of operands, which
            // must still come out remapped as in the whole image. The length is cut at the end of
            // the image.
            size_t at = random() % image.size(), n = std::min<size_t>(random() % 100000, image.size() - at);
            std::string got(n, '\0');
            ASSERT_TRUE(old.ReadAt(at, &got[0], n));
            ASSERT_TRUE(got == whole.substr(at, n)) << "at " << at << ", " << n << " bytes, wide " << isWide;
        }
    }
}

// Starts from the same seed and size as the old image in the test below, so the two differ by the
// insertions and by what those shift.
std::string Relinked(uint32_t seed, bool wide) {
    patchtest::FakePe pe(seed, 0x30000, wide);
    pe.Insert(0x9000, 0x40, seed + 1);
    pe.Insert(0x21000, 0x10, seed + 2);
    return pe.Link();
}

// A relinked 64-bit image costs little, in the format that remaps it; a 32-bit one keeps the
// format that every decoder knows.
TEST(WideDelta, RelinkedImageCostsLittleInItsOwnFormat) {
    for (bool wide : {true, false}) {
        std::string from = patchtest::FakePe(7, 0x30000, wide).Link(), to = Relinked(7, wide);
        Bytes delta = EncodeExecutable(from, to);
        EXPECT_EQ(delta[0], wide ? patchlib::kExtendedExecutableDeltaFormat : patchlib::kExecutableDeltaFormat);
        std::string rebuilt;
        ASSERT_EQ(patchtest::DecodeDelta(delta, from, to.size(), rebuilt), kPatchApplied);
        EXPECT_TRUE(rebuilt == to);
        // Less than three fifths of the size that the call with `false` gives, written as products
        // to stay in whole numbers: against 500 bytes the delta may have at most 299.
        EXPECT_LT(delta.size() * 5, EncodeExecutable(from, to, false).size() * 3) << "wide " << wide;
        if (!wide) continue;
        // The same bytes under the other format number may be refused or decoded, but must not
        // yield the new file. A 32-bit delta already has that number, so it is skipped.
        Bytes narrow = delta;
        narrow[0] = patchlib::kExecutableDeltaFormat;
        if (patchtest::DecodeDelta(narrow, from, to.size(), rebuilt) == kPatchApplied) EXPECT_FALSE(rebuilt == to);
    }
}

}  // namespace
