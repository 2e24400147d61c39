// The download thread: the patcher's side of the stream protocol on patchLink. It recognises the
// go-ahead, reads the file header or the refusal, checks the free disk space, resumes the local
// file, appends the data, makes the progress dialog repaint and reports through PatchState.
#pragma once

#include <cstdint>

// Entry for the runtime's thread starter (platform::StartThread); the argument is not used. One
// download thread runs at a time: a second one ends at once and changes nothing.
//
// The thread clears PatchState.downloadThreadActive just before it raises the flag that lets the
// patch loop go on (serverAnswered after a refusal with reason 1 or 2, downloadDone otherwise), so
// the loop may start the next download thread as soon as it sees that flag.
unsigned DownloadThread(void* unused);

// Where the thread learns the free bytes of the working directory's drive; false when they cannot
// be told. Tests put their own in; null restores the drive query.
using FreeSpaceSource = bool (*)(uint64_t& freeBytes);
void SetFreeSpaceSource(FreeSpaceSource source);

// For the patch loop when it gives up on a patch server that stays silent: abandons patchLink
// (StreamLink::Abandon), so the thread waiting in Receive ends quietly instead of through
// FatalNetError, and waits up to timeoutMs for it to end. No flag of PatchState changes and no
// file is taken for complete; a partly received file stays on disk to be resumed. True when no
// download thread runs any more; patchLink may then be connected again.
bool AbandonDownload(uint32_t timeoutMs);
