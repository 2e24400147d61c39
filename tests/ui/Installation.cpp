/*
 * Writes the message file and the server list that the dialog tests read, both under relative
 * names, so an InstallationFolder must exist first to keep them out of the directory the tests
 * were started in.
 */
#include "Installation.h"

#include <windows.h>

#include <cstdio>
#include <map>

#include "texts/MessageTable.h"
#include "texts/PreloadedTexts.h"

namespace uitest {

InstallationFolder::~InstallationFolder() { messageTable.close(); }

void WriteAndOpenMessages() {
    const std::map<int, const char*> texts = {
        {78, kServerLabel}, {79, kLinkCaption}, {80, kLinkTarget}, {81, kServerNote},
        {82, kNoServer},    {183, kPostpone},   {184, kProgress},
    };
    messageTable.close();
    std::FILE* file = std::fopen("Language.Txt", "wb");
    std::fputs("* texts of the dialog tests\r\n", file);
    for (int n = 1; n <= 200; ++n) {
        auto found = texts.find(n);
        // Line n after the heading is message n, so a number without an entry above becomes, for
        // example, "Text 5". The temporary string lives until fprintf returns, which keeps its
        // c_str() valid.
        std::fprintf(file, "%s\r\n", found != texts.end() ? found->second : ("Text " + std::to_string(n)).c_str());
    }
    std::fclose(file);
    messageTable.open("Language.Txt");
    PreloadServerDialogTexts(messageTable);
}

void WriteServerList(const std::vector<ServerLines>& servers) {
    std::FILE* file = std::fopen("ServerList.Txt", "w");
    for (const ServerLines& s : servers) {
        std::fprintf(file, "%s\n%s\n%s\n%s\n%s\n%s\n", s.name.c_str(), s.masterAddress.c_str(), s.proxyAddress.c_str(),
                     s.description.c_str(), s.linkCaption.c_str(), s.linkTarget.c_str());
    }
    std::fclose(file);
}

void RemoveServerList() { DeleteFileA("ServerList.Txt"); }

}  // namespace uitest
