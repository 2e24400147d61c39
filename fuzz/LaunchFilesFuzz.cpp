// The installation's text files as the launch reads them: Security.Chk records, Language.Txt
// lookups and the fitting of a message text to its arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "launch/InstallationList.h"
#include "texts/MessageTable.h"
#include "texts/MessageTemplate.h"

namespace {

std::FILE* FileOf(const uint8_t* data, size_t size) {
    std::FILE* file = std::tmpfile();
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    return file;
}

// Removed when the run ends, so that runs leave nothing behind.
struct ScratchFile {
    std::string path = "/tmp/fuzz-language-" + std::to_string(getpid()) + ".txt";
    ~ScratchFile() { std::remove(path.c_str()); }
};

const std::string& LanguagePath() {
    static const ScratchFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* list = FileOf(data, size);
    InstallationList records(list);
    for (int guard = 0; guard < 100000 && records.ReadRecord() == InstallationList::Next::Record; ++guard) {
    }
    std::fclose(list);

    std::FILE* language = std::fopen(LanguagePath().c_str(), "wb");
    std::fwrite(data, 1, size, language);
    std::fclose(language);
    MessageTable table;
    table.open(LanguagePath().c_str());
    for (int number : {1, 2, 7, 187}) {
        const std::string text = table.Copy(number);
        const std::string fitted = FitToArguments(text.c_str(), "ssns");
        // Fitting is final: a fitted text has nothing left to escape.
        if (FitToArguments(fitted.c_str(), "ssns") != fitted) std::abort();
    }
    char preloaded[MessageTable::kPreloadSize];
    table.preload(3, preloaded);
    return 0;
}
