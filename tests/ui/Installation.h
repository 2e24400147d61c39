// A folder of its own for the dialog tests, made the current directory, with the message file
// and server list the dialogs read from there.
#pragma once

#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace uitest {

struct ServerLines {
    std::string name, masterAddress, proxyAddress, description, linkCaption, linkTarget;
};

// A fresh folder under the temporary folder, the current directory while it lives. The message
// file is closed before the folder goes, as an open file would keep it.
class InstallationFolder {
public:
    InstallationFolder() { folder_.Enter(); }
    ~InstallationFolder();
    InstallationFolder(const InstallationFolder&) = delete;
    InstallationFolder& operator=(const InstallationFolder&) = delete;

private:
    testsupport::TempFolder folder_;
};

// Language.Txt with the texts the dialogs use (see Installation.cpp), opened in messageTable
// and preloaded as the launch sequence does.
void WriteAndOpenMessages();

void WriteServerList(const std::vector<ServerLines>& servers);
void RemoveServerList();

// The texts of Language.Txt.
constexpr const char* kServerLabel = "Server:";                       // 78
constexpr const char* kLinkCaption = "Visit Eldmark";                 // 79
constexpr const char* kLinkTarget = "http://eldmark.example/";        // 80
constexpr const char* kServerNote = "Choose the realm you play on.";  // 81
constexpr const char* kNoServer = "No realm chosen.";                 // 82
constexpr const char* kPostpone = "Later, please";                    // 183
constexpr const char* kProgress = "%s: %.1f %c of %.1f %c";           // 184

}  // namespace uitest
