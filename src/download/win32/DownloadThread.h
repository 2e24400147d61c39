// The download thread: pumps the patcher's side of the stream protocol (DownloadSession) on
// patchLink, and carries out what it asks with the installation's files, the drive's free space and
// the progress dialog. It reports through PatchState.
#pragma once

#include "download/DownloadSession.h"
#include "download/win32/FreeSpace.h"
#include "state/ProgressView.h"

#include <cstdint>

// What a download thread is started with. Tests put in their own free space (the drive's is
// seldom low) and a stall limit they can wait for. Without a view of their own the thread uses the
// progress dialog's, as the patch loop's does.
struct DownloadSettings {
    download::FreeSpaceSource freeSpace = WorkingDriveFreeBytes;
    uint32_t stallLimitMs = download::kStallLimitMs;
    ProgressView* progress = nullptr;
};

// Entry for the runtime's thread starter (platform::StartThread); the argument points to the
// DownloadSettings, which outlive the thread, or is null for the defaults. One download thread
// runs at a time: a second one ends at once and changes nothing.
//
// Every end without a file in phase 1 (a refusal of any reason, a reply that cannot be read, a
// name the download refuses) raises downloadFailed and serverAnswered with downloadDone, so that
// the patch loop fails over. A file that cannot be opened or written ends the run (a message
// naming it, exit 234); no data for the stall limit in phase 2 ends it like a lost connection.
unsigned DownloadThread(void* settings);

// Waits up to timeoutMs for the end of the download thread that was started last: its very last
// act signals it, after every flag it raises. Each thread that ran signals once, and one wait takes
// that signal, so the patch loop waits once per download it started. True when it ended in time.
bool WaitForDownloadEnd(uint32_t timeoutMs);

// For the patch loop when it gives up on a patch server that stays silent: abandons patchLink
// (StreamLink::Abandon), so the thread waiting in Receive ends quietly instead of through
// FatalNetError, and waits up to timeoutMs for it to end. No flag of PatchState changes and no
// file is taken for complete; a partly received file stays on disk to be resumed. True when the
// thread has ended (its end is taken, as by WaitForDownloadEnd); patchLink may then be connected
// again.
bool AbandonDownload(uint32_t timeoutMs);
