/*
 * Supplies fixed English texts by message number, found by a linear search of a constant table.
 */
#include "texts/BuiltInMessages.h"

#include "texts/MessageNumbers.h"

namespace {

struct BuiltIn {
    int number;
    const char* text;
};

// The texts are printf formats, so their placeholders must match what the caller passes: the
// refused-library text takes a string, an int and a string, each other text one string.
constexpr BuiltIn kTexts[] = {
    {kNotAnUpgradeMessage, "The update %s does not lead to a newer version of Eldmark. Please try again later."},
    {kLibraryMissingMessage,
     "The update %s could not be applied: the patch library PATCHW32.dll is missing or cannot be used. Please "
     "reinstall Eldmark."},
    {kLibraryRefusedMessage, "The update %s could not be applied: the patch library refused it with code %d (%s)."},
    {kSignatureInvalidMessage, "The update program %s was not started: its signature is not valid."},
    {kPublisherNotTrustedMessage, "The update program %s was not started: its publisher is not trusted."},
    {kProgramNotStartedMessage, "The update program %s could not be started."},
    {kCannotWriteMessage,
     "The patch file %s could not be written. Please make sure that the disk has room and that the folder may be "
     "written to, then start the patcher again."},
};

}  // namespace

// The returned text is a literal that stays valid throughout and must not be freed.
const char* BuiltInMessage(int number) {
    for (const BuiltIn& builtIn : kTexts)
        if (builtIn.number == number) return builtIn.text;
    // An unknown number gives an empty text, never null.
    return "";
}
