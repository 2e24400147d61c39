/*
 * Checks the text of the progress line from the byte counts up to the finished string. Counts are
 * scaled to a value and a unit letter, the format is accepted only if its conversions suit the
 * five arguments, and the result must fit first the buffer and then a width in the control. Where
 * room is short the file name gives way and the sizes stay.
 */
#include "ui/ProgressText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct ScaleCase {
    uint32_t count;
    double value;
    char unit;
};

TEST(ProgressTextTest, ScalesByteCountsAtTheUnitBorders) {
    // A unit changes only above its border, so 1000 is still b and 1001 is k. In k the fraction is
    // dropped, 1999 giving 1.0, while M keeps it.
    const ScaleCase cases[] = {
        {0, 0.0, 'b'},
        {1000, 1000.0, 'b'},
        {1001, 1.0, 'k'},
        {1999, 1.0, 'k'},
        {1000000, 1000.0, 'k'},
        // Single-precision products: float(1000001) * float(1e-6), rounded to float.
        {1000001, 1.0000009536743164, 'M'},
        {4294967295u, 4294.96728515625, 'M'},
    };
    for (const ScaleCase& c : cases) {
        const ScaledCount scaled = ScaleByteCount(c.count);
        EXPECT_EQ(scaled.value, c.value) << c.count;
        EXPECT_EQ(scaled.unit, c.unit) << c.count;
    }
}

// The arguments are name, value, unit, value, unit. A conversion of another type or a sixth one
// would make printf read an argument wrongly or read one that was not passed.
TEST(ProgressTextTest, AcceptsOnlyTheFiveConversionsInOrder) {
    const struct {
        const char* format;
        bool accepted;
    } cases[] = {
        {"%s %f %c / %f %c", true},
        {"Receiving %s: %.2f %cB of %.2f %cB (100%%)", true},
        {"%-20.15s%5.1lf%c%e%c", true},
        {"%s %g%c %G%c", true},
        {"%s %f %c %f", false},        // one argument short
        {"%s %f %c %f %c %s", false},  // one too many
        {"%d %f %c %f %c", false},     // wrong type first
        {"%s %f %s %f %c", false},     // text where a character goes
        {"%s %*f %c %f %c", false},    // width taken from the arguments
        {"%s %n %c %f %c", false},
        {"%1$s %2$f %3$c %4$f %5$c", false},
        {"%s %Lf %c %f %c", false},    // long double
        {"%ls %f %c %f %c", false},    // wide text
        {"%s %999f %c %f %c", false},  // width beyond two digits
        {"%s %.100f %c %f %c", false},
        {"%s %f %.1c %f %c", false},  // precision on a character
        {"%s %f %c %f %c %", false},  // lone percent at the end
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProgressFormat(c.format), c.accepted) << (c.format ? c.format : "(null)");
    }
}

TEST(ProgressTextTest, FormatsTheFiveArguments) {
    char text[kProgressTextSize];
    FormatProgressText(text, sizeof text, "%s %.0f%c of %.0f%c", "patch7.rtp", 1001, 0);
    EXPECT_STREQ(text, "patch7.rtp 1k of 0b");
    FormatProgressText(text, sizeof text, "%s %.1f%c/%.1f%c", "a.rtp", 999, 2500000);
    EXPECT_STREQ(text, "a.rtp 999.0b/2.5M");
}

TEST(ProgressTextTest, HostileFormatFallsBackToTheFixedOne) {
    char text[kProgressTextSize];
    // With this format the counts would be read as string pointers and %n would write to memory,
    // so the text must come from the built-in format.
    FormatProgressText(text, sizeof text, "%s%s%s%s%s%n", "p.rtp", 10, 20);
    EXPECT_STREQ(text, "p.rtp  10.0 b / 20.0 b");
}

TEST(ProgressTextTest, LongFileNameIsCutSoTheSizesStayVisible) {
    char text[kProgressTextSize];
    const std::string name(300, 'n');
    FormatProgressText(text, sizeof text, "%s %.0f%c of %.0f%c", name.c_str(), 5000, 9000);
    const std::string shown = text;
    EXPECT_EQ(shown.size(), kProgressTextSize - 1);
    // The 99 characters end in 9 for " 5k of 9k" and 3 for the dots, which leaves 87 for the start
    // of the name.
    EXPECT_EQ(shown.substr(shown.size() - 12), "... 5k of 9k") << shown;
}

TEST(ProgressTextTest, LongFormatTextStaysWithinTheBuffer) {
    char text[kProgressTextSize + 8];
    std::memset(text, 'x', sizeof text);
    const std::string format = std::string(150, '=') + "%s %f %c %f %c";
    // The size passed is 108, so stopping at 99 characters shows that the function keeps to
    // kProgressTextSize even when told of more room.
    FormatProgressText(text, sizeof text, format.c_str(), "p.rtp", 1, 2);
    EXPECT_EQ(std::strlen(text), kProgressTextSize - 1);
    EXPECT_EQ(text[kProgressTextSize], 'x');  // nothing written past the 100 bytes
}

}  // namespace

TEST(ProgressTextFitTest, ShortensTheNameInTheMiddle) {
    // The number counts kept name characters without the dots, and the front gets the odd one: 3
    // gives "ab" and "f". The result can be longer than the name, as with 4 of 6, which makes 7
    // characters.
    const struct {
        const char* name;
        size_t kept;
        const char* shortened;
    } cases[] = {
        {"abcdef", 6, "abcdef"}, {"abcdef", 9, "abcdef"}, {"abcdef", 4, "ab...ef"},
        {"abcdef", 3, "ab...f"}, {"abcdef", 1, "a..."},   {"abcdef", 0, "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortenInTheMiddle(c.name, c.kept), c.shortened) << c.name << " " << c.kept;
    }
}

TEST(ProgressTextFitTest, KeepsAsMuchOfTheNameAsTheWidthAllowsAndAlwaysTheSizes) {
    // 'W' three times as wide as anything else, as a proportional font would have it.
    const TextWidth width = [](const char* text) {
        int total = 0;
        for (const char* p = text; *p; ++p) total += *p == 'W' ? 3 : 1;
        return total;
    };
    const char* format = "%s %.0f%c of %.0f%c";  // the sizes: " 1k of 0b", 9 wide
    // At 22 the sizes take 9 and the dots 3, leaving 10 for the name: "abcde" and "j.rtp". At 20
    // the W name has 8 left, used by "WW" (6) and "tp" (2); a third W would need 11. Below 12 even
    // the bare dots overrun the width, yet the sizes remain.
    const struct {
        const char* name;
        int available;
        const char* shown;
    } cases[] = {
        {"abcdefghij.rtp", 23, "abcdefghij.rtp 1k of 0b"},  // fits exactly
        {"abcdefghij.rtp", 22, "abcde...j.rtp 1k of 0b"},
        {"abcdefghij.rtp", 13, "a... 1k of 0b"},
        {"abcdefghij.rtp", 12, "... 1k of 0b"},
        {"abcdefghij.rtp", 5, "... 1k of 0b"},  // too narrow for anything more
        {"WWWW.rtp", 20, "WW...tp 1k of 0b"},   // measured, not counted
        {"WWWW.rtp", 25, "WWWW.rtp 1k of 0b"},
    };
    for (const auto& c : cases) {
        char text[kProgressTextSize];
        FitProgressText(text, sizeof text, format, c.name, 1001, 0, width, c.available);
        EXPECT_STREQ(text, c.shown) << c.name << " in " << c.available;
    }
}
