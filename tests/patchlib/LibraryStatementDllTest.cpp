// The built PATCHW32.dll carries the statement of the formats this library reads, whole and once
// in meaning, where the patch maker looks for it: in the file's bytes.
#include "WinFixture.h"
#include "patchlib/core/FormatStatement.h"

#include <fstream>
#include <iterator>

namespace {

TEST(LibraryStatement, TheBuiltLibraryStatesTheFormatsItReads) {
    std::ifstream in(patchtest::WinePath(ELK_PATCHW32_DLL), std::ios::binary);
    ASSERT_TRUE(in) << ELK_PATCHW32_DLL;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    patchlib::KnownFormats formats;
    ASSERT_EQ(patchlib::FindFormatStatement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), formats),
              patchlib::StatementSearch::Found);
    EXPECT_TRUE(formats == patchlib::StatedFormats());
}

}  // namespace
