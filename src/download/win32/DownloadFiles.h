// The installation as the download thread sees it on Win32: the identity of files, the record of
// the downloads this patcher began, the protected names, and the one way a download file is
// opened, which follows DecideTarget and nothing else.
#pragma once

#include "download/DownloadRecord.h"
#include "download/DownloadTarget.h"

#include <cstdint>
#include <cstdio>

class LocalInstallation : public download::InstallationView {
public:
    bool Identify(const std::string& name, download::FileIdentity& identity) const override;
};

// The patcher's own files (by the module name it runs as) and the names Security.Chk lists.
download::ProtectedFiles LoadProtectedFiles();

// A missing record is an empty one.
download::DownloadRecord LoadDownloadRecord();
// Written beside and then moved over the old record, so a record is always whole.
bool SaveDownloadRecord(const download::DownloadRecord& record);

// Opens `name` for appending as `action` says (never Refuse): Create makes a file that must not
// exist yet, Rewrite empties the existing one, Resume keeps it, unless it is longer than `size`
// (then not a prefix: it is emptied). `length` is the bytes kept. Null when it cannot be opened.
std::FILE* OpenDownloadTarget(download::TargetAction action, const char* name, uint32_t size, uint32_t& length);

// For a received file that was taken and stays where it is: forgets it in the record, which then
// names only what may still be resumed or cleaned.
void ForgetDownload(const char* name);

// For a received file of no further use (applied, or an apply or a check that failed): deletes it
// and forgets it in the record. Only a file the record holds is deleted.
void DeleteDownloadedFile(const char* name);
