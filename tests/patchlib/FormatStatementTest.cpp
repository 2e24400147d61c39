// The statement of the formats a library decodes, as the patch maker finds it in a file's bytes:
// one whole statement, or one repeated, is believed; anything cut short, malformed or
// contradicting itself is believed in nothing, and a file without one says nothing.
#include "patchlib/core/FormatStatement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using patchlib::KnownFormats;
using patchlib::StatementSearch;

StatementSearch Search(const std::string& bytes, KnownFormats& formats) {
    return patchlib::FindFormatStatement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), formats);
}

// Adds the zero byte that ends a statement; the cases that leave it out have a statement without
// an end.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

TEST(FormatStatement, ThisLibrarysStatementNamesTheFormatsItReads) {
    KnownFormats formats;
    // The `- 1` leaves out the literal's closing zero, since the parser takes the text alone while
    // the search needs the zero as well.
    ASSERT_TRUE(
        patchlib::ParseFormatStatement(patchlib::kFormatStatement, sizeof patchlib::kFormatStatement - 1, formats));
    for (uint32_t container : {patchlib::kContainerFormat, patchlib::kCompactContainerFormat})
        EXPECT_TRUE(formats.KnowsContainer(container)) << container;
    // A format new to the library has to be added to these lists by hand, as nothing here looks
    // through the masks for others.
    for (uint32_t delta : {patchlib::kDeltaFormat, patchlib::kExecutableDeltaFormat,
                           patchlib::kExtendedExecutableDeltaFormat, patchlib::kSmallDeltaFormat})
        EXPECT_TRUE(formats.KnowsDelta(delta)) << delta;
    // These are numbers the statement must not claim, so a new container format 3 or delta format
    // 5 means changing them. Zero is not a format, and 200 lies far beyond a 32-bit mask, where an
    // unchecked shift would be undefined.
    EXPECT_FALSE(formats.KnowsContainer(3));
    EXPECT_FALSE(formats.KnowsDelta(5));
    EXPECT_FALSE(formats.KnowsDelta(0));
    EXPECT_FALSE(formats.KnowsDelta(200));
}

// Absent means that the opening words do not occur at all. Once they do, whatever cannot be read
// to its end makes the outcome Garbled, even with a good statement elsewhere in the bytes.
TEST(FormatStatement, FoundOnlyWhole) {
    const std::string pad = "MZ\x90\x00 some code \xff\xfe", newest = patchlib::kFormatStatement;
    struct Case {
        const char* name;
        std::string bytes;
        StatementSearch outcome;
        KnownFormats formats;  // when found
    };
    // Format n is bit n of its mask: "1,3-4,7" sets bits 1, 3, 4 and 7, which is 0x9A. Bit 31 is
    // the highest, so a range up to 32 is refused as a whole instead of being trimmed. StartOnly
    // is Garbled although nothing follows the opening words, while "ELK patch" alone is too little
    // to count as a start.
    const Case cases[] = {
        {"Newest", pad + Z(newest) + pad, StatementSearch::Found, patchlib::StatedFormats()},
        {"AtTheVeryStartAndEnd", Z(newest), StatementSearch::Found, patchlib::StatedFormats()},
        {"ListsAndRanges",
         pad + Z("ELK patch formats: container 1; delta 1,3-4,7") + pad,
         StatementSearch::Found,
         {1u << 1, 1u << 1 | 1u << 3 | 1u << 4 | 1u << 7}},
        {"RepeatedAlike", Z(newest) + pad + Z(newest), StatementSearch::Found, patchlib::StatedFormats()},
        {"None", pad + "ELK patch" + pad, StatementSearch::Absent, {}},
        {"Empty", "", StatementSearch::Absent, {}},
        {"StartOnly", pad + Z("ELK patch formats: "), StatementSearch::Garbled, {}},
        {"CutShortAtTheEnd", pad + "ELK patch formats: container 1-2; delta 1-4", StatementSearch::Garbled, {}},
        {"CutShortInside", pad + "ELK patch formats: container 1-2; del", StatementSearch::Garbled, {}},
        {"NoEndWithinReach",
         pad + "ELK patch formats: container 1-2; delta 1-4" + std::string(200, '7'),
         StatementSearch::Garbled,
         {}},
        {"TrailingWords", pad + Z(newest + " and more"), StatementSearch::Garbled, {}},
        {"RangeBackwards", Z("ELK patch formats: container 2-1; delta 1"), StatementSearch::Garbled, {}},
        {"FormatZero", Z("ELK patch formats: container 0-2; delta 1"), StatementSearch::Garbled, {}},
        {"FormatPastTheMask", Z("ELK patch formats: container 1; delta 1-32"), StatementSearch::Garbled, {}},
        {"ThreeDigits", Z("ELK patch formats: container 1; delta 100"), StatementSearch::Garbled, {}},
        {"EmptyList", Z("ELK patch formats: container ; delta 1"), StatementSearch::Garbled, {}},
        {"DanglingComma", Z("ELK patch formats: container 1,; delta 1"), StatementSearch::Garbled, {}},
        {"Negative", Z("ELK patch formats: container -1; delta 1"), StatementSearch::Garbled, {}},
        {"ListsSwapped", Z("ELK patch formats: delta 1-4; container 1-2"), StatementSearch::Garbled, {}},
        {"TwoThatDiffer", Z(newest) + pad + Z("ELK patch formats: container 1; delta 1"), StatementSearch::Garbled, {}},
        {"GoodThenGarbled", Z(newest) + pad + Z("ELK patch formats: container x"), StatementSearch::Garbled, {}},
    };
    for (const Case& c : cases) {
        // Every case starts with fresh marker values, so a search that writes a half-read mask
        // before it gives up is noticed. A caller can therefore keep a default in `formats` and
        // rely on it unless the outcome is Found.
        KnownFormats formats{0xDEAD, 0xBEEF};
        EXPECT_EQ(Search(c.bytes, formats), c.outcome) << c.name;
        if (c.outcome == StatementSearch::Found) EXPECT_TRUE(formats == c.formats) << c.name;
        else EXPECT_TRUE(formats == (KnownFormats{0xDEAD, 0xBEEF})) << c.name << ": left as it was";
    }
}

}  // namespace
