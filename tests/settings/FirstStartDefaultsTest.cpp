/*
 * Checks the table of first-start settings by position: nine fixed entries compared field by
 * field, then 288 macro entries that are numbers with the value 0. The size is asserted first,
 * since the later checks index the table directly.
 */
#include "settings/FirstStartDefaults.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(FirstStartDefaults, FixedValuesThenMacrosInOrder) {
    const auto& table = FirstStartDefaults();
    ASSERT_EQ(9u + 288u, table.size());
    const struct {
        const char* name;
        bool isText;
        const char* text;
        unsigned long number;
    } head[] = {{"AccountName", true, "Guest", 0}, {"AccountPassword", true, "", 0}, {"Music", false, "", 1},
                {"SoundFX", false, "", 1},         {"GamaCorrection", false, "", 1}, {"SavePassword", false, "", 0},
                {"Proxy", false, "", 0},           {"Dither", false, "", 0},         {"OnlyBox", false, "", 0}};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(head[i].name, table[i].name);
        EXPECT_EQ(head[i].isText, table[i].isText) << head[i].name;
        EXPECT_EQ(head[i].text, table[i].text) << head[i].name;
        EXPECT_EQ(head[i].number, table[i].number) << head[i].name;
    }
    // Each macro group takes 24 places, 12 numbers with an a and a b entry: Macro1:10a is at 9 + 2
    // * 9 = 27, and Macro12:12b at 9 + 11 * 24 + 11 * 2 + 1 = 296.
    const struct {
        std::size_t index;
        const char* name;
    } macros[] = {{9, "Macro1:1a"},   {10, "Macro1:1b"}, {11, "Macro1:2a"},   {27, "Macro1:10a"},
                  {32, "Macro1:12b"}, {33, "Macro2:1a"}, {296, "Macro12:12b"}};
    for (const auto& m : macros) EXPECT_EQ(m.name, table[m.index].name);
    std::set<std::string> names;
    for (std::size_t i = 9; i < table.size(); ++i) {
        EXPECT_FALSE(table[i].isText);
        EXPECT_EQ(0u, table[i].number);
        names.insert(table[i].name);
    }
    // A set drops duplicates, so a full count proves that no name occurs twice.
    EXPECT_EQ(288u, names.size());
}

}  // namespace
