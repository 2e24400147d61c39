// Runs against the real registry of the Wine prefix, in a key of its own.
#include "settings/win32/RegKeyHandler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kTestKey = "Software\\Halvoran\\ELKTest";

class RegKeyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an interrupted run may have left, so that values missing in a test are
        // really missing; the result is ignored because the key is normally absent.
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        ASSERT_EQ(1, handler.Create(HKEY_CURRENT_USER, kTestKey));
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey); }

    // Stores a value behind the handler's back, with any type and bytes.
    static void Store(const char* name, DWORD type, const void* bytes, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key));
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(bytes), size);
        RegCloseKey(key);
    }

    RegKeyHandler handler;
};

TEST_F(RegKeyHandlerTest, WrittenValuesReadBack) {
    handler.WriteProfileStringA("ELKServerIP", "Northreach");
    handler.WriteProfileInt("Version", 0xFFFFFFFEul);
    // Starts at a value other than 0, so the check below proves that the call wrote the status.
    long status = -1;
    EXPECT_STREQ("Northreach", handler.GetProfileStringA("ELKServerIP", "Not Found", &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0xFFFFFFFEul, handler.GetProfileIntA("Version", 0));

    // A second handler with its own key handle shows that the value is in the registry and not
    // just held by the first one.
    RegKeyHandler reopened;
    ASSERT_EQ(1, reopened.Open(HKEY_CURRENT_USER, kTestKey));
    EXPECT_STREQ("Northreach", reopened.GetProfileStringA("ELKServerIP", "Not Found"));
}

// The number's default has all 32 bits set, so it must come back unchanged as an unsigned value.
TEST_F(RegKeyHandlerTest, MissingValuesGiveTheirDefaults) {
    long status = 0;
    EXPECT_STREQ("Not Found", handler.GetProfileStringA("ELKServerIP", "Not Found", &status));
    EXPECT_NE(0, status);
    EXPECT_EQ(0xFFFFFFFFul, handler.GetProfileIntA("Version", 0xFFFFFFFFul));
}

TEST_F(RegKeyHandlerTest, NumberStoredAsTextReadsAsDefault) {
    // Two bytes, the digit and its terminator. The default 0 differs from the stored 1, so a
    // handler that converted the text would fail here.
    Store("Proxy", REG_SZ, "1", 2);
    EXPECT_EQ(0ul, handler.GetProfileIntA("Proxy", 0));
    const BYTE three[3] = {1, 2, 3};
    // The right type with the wrong size: three bytes do not fill a DWORD, so the default 7 is
    // expected.
    Store("Short", REG_DWORD, three, sizeof three);
    EXPECT_EQ(7ul, handler.GetProfileIntA("Short", 7));
}

TEST_F(RegKeyHandlerTest, TextLongerThan250BytesReadsAsDefault) {
    const std::string fits(249, 'a');  // 250 bytes with its terminator
    // With its terminator this takes 251 bytes, one over the limit; the whole text is given up for
    // the default, not cut short.
    const std::string tooLong(250, 'b');
    handler.WriteProfileStringA("Fits", fits.c_str());
    handler.WriteProfileStringA("TooLong", tooLong.c_str());
    EXPECT_EQ(fits, handler.GetProfileStringA("Fits", "default"));
    long status = 0;
    EXPECT_STREQ("default", handler.GetProfileStringA("TooLong", "default", &status));
    EXPECT_NE(0, status);
}

TEST_F(RegKeyHandlerTest, BytesOfAnyTypeAreTakenAsText) {
    handler.WriteProfileInt("Music", 0x00636261ul);  // "abc" and a zero byte
    EXPECT_STREQ("abc", handler.GetProfileStringA("Music", "default"));
    // Stored without a zero byte, so the reader has to end the text itself after the three bytes.
    Store("Unterminated", REG_BINARY, "xyz", 3);
    EXPECT_STREQ("xyz", handler.GetProfileStringA("Unterminated", "default"));
}

// Does not use the fixture, whose SetUp would create the key.
TEST(RegKeyHandler, WithoutAKeyWritesAreIgnoredAndReadsGiveDefaults) {
    RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
    RegKeyHandler handler;
    EXPECT_EQ(0, handler.Open(HKEY_CURRENT_USER, kTestKey));
    handler.WriteProfileStringA("AccountName", "Guest");
    long status = 0;
    EXPECT_STREQ("Not Found", handler.GetProfileStringA("AccountName", "Not Found", &status));
    EXPECT_NE(0, status);
    EXPECT_EQ(5ul, handler.GetProfileIntA("Music", 5));
    HKEY key = nullptr;
    // The key must still be absent: neither the failed Open nor the ignored write may have created
    // it.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key));
}

}  // namespace
