// The patcher's side of the stream protocol without a socket, a file or a window: received bytes
// and the time go in, and what is to be done comes out through SessionEffects, while the shared
// flags of the run are set on the PatchStateRecord it is given, in the order the patch loop and the
// progress dialog rely on. Phase 1 takes the go-ahead and one reply (refusal or file header, with
// the free-space check and the decision of what the name may open); phase 2 appends the file data
// up to the announced size. The download thread pumps it; host tests drive it on virtual time.
#pragma once

#include "download/DownloadRecord.h"
#include "download/DownloadTarget.h"
#include "download/ReplyGathering.h"
#include "state/PatchState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace download {

class SessionEffects {
public:
    virtual ~SessionEffects() = default;
    // To the patch server; no bytes is the empty send that paces the download.
    virtual void Send(const unsigned char* bytes, std::size_t count) = 0;
    virtual DownloadRecord LoadRecord() = 0;
    virtual bool SaveRecord(const DownloadRecord& record) = 0;
    virtual ProtectedFiles LoadProtectedFiles() = 0;
    virtual const InstallationView& Installation() = 0;
    // As OpenDownloadTarget: `length` is the bytes the file keeps. False when it cannot be opened.
    virtual bool Open(TargetAction action, const std::string& name, uint32_t size, uint32_t& length) = 0;
    virtual bool Append(const unsigned char* bytes, std::size_t count) = 0;
    // False when buffered bytes may have been lost.
    virtual bool Close() = 0;
    virtual void Pause(uint32_t ms) = 0;
    virtual void RequestRepaint() = 0;
    // Returns once the text is shown, or once nothing is left to show it to.
    virtual void ShowLowDiskText() = 0;
    // The file could not be opened, written or closed (it is closed already); the run ends.
    virtual void FileFailure() = 0;
    virtual uint32_t Now() = 0;
};

// The free bytes of the drive the download writes to; false when they cannot be told.
using FreeSpaceSource = std::function<bool(uint64_t& freeBytes)>;

constexpr uint32_t kRepaintIntervalMs = 250;
constexpr uint32_t kStallLimitMs = 60000;

class DownloadSession {
public:
    enum class Step {
        Goes,   // receive again
        Ended,  // the session is over: nothing more is received
    };

    DownloadSession(PatchStateRecord& state, SessionEffects& effects, FreeSpaceSource freeSpace,
                    uint32_t stallLimitMs = kStallLimitMs);

    // Before each receive: ends when the patch loop has ended the download or a resumed file was
    // already whole.
    Step Poll();

    // Where the next receive goes and how much it may take: phase 2 never asks for more than the
    // file still lacks, so bytes past the announced size are never read, let alone written.
    unsigned char* Space();
    std::size_t SpaceLeft();

    // `count` bytes (at least 1, at most SpaceLeft()) have been received into Space() at `now`.
    Step Received(std::size_t count, uint32_t now);

    // Phase 2 only: how long the next wait for data may last.
    uint32_t StallWait(uint32_t now) const;
    // The wait found no data: true when the stall limit has passed since the last data, which is a
    // lost connection (the file is closed; what was written stays to be resumed).
    bool Stalled(uint32_t now);

    // The link was abandoned: the file is closed and nothing else changes.
    void Abandoned();

    bool InPhaseTwo() const { return state_.streamPhase == 2; }

private:
    Step OnPhaseOne(std::size_t count);
    Step OnRefusal(const Refusal& refusal);
    Step OnHeader(const FileHeader& header);
    Step OnData(std::size_t count, uint32_t now);
    Step Complete();
    Step EndWithoutFile(const char* trace);
    Step FileFailure();
    void CloseQuietly();
    void StepAside();

    PatchStateRecord& state_;
    SessionEffects& effects_;
    FreeSpaceSource freeSpace_;
    uint32_t stallLimitMs_;
    ReplyGathering gathering_;
    bool fileOpen_ = false;
    uint32_t lastData_ = 0;
};

}  // namespace download
