// The patch loop without a socket, a thread or a window: brings the installation up to
// serverVersion one patch at a time, failing over to other patch servers when one refuses or stays
// silent. It reads what the download thread tells it on the PatchStateRecord it is given, acts
// through PatchLoopEffects, takes the time from them, and returns how the loop ended, so that the
// whole course is decided here and only carried out on Win32; host tests drive it on virtual time.
#pragma once

#include <cstdint>
#include <string>

#include "driver/PatchingEffects.h"
#include "driver/RunEnd.h"
#include "state/PatchState.h"

class PatchLoopEffects : public PatchingEffects {
public:
    // patchLink pointed at host:port (a stream socket whose sends and receives wait), then
    // connected; true when connected.
    virtual bool Connect(const char* host, uint16_t port) = 0;
    virtual void Disconnect() = 0;
    // A download thread, which nobody waits for.
    virtual void StartDownload() = 0;
    // To the patch server, 4 bytes big-endian.
    virtual void SendVersion(uint32_t version) = 0;
    // The progress dialog, modally; it returns once the download thread has ended the download.
    virtual void RunProgressDialog() = 0;
    // As WaitForDownloadEnd and AbandonDownload of the download thread.
    virtual bool WaitForDownloadEnd(uint32_t timeoutMs) = 0;
    virtual bool AbandonDownload(uint32_t timeoutMs) = 0;
    // Version.Txt says `version`; false when it could not be rewritten (it is then as it was).
    virtual bool RewriteVersionFile(uint32_t version) = 0;
    // A received file of no further use (applied, or not taken): deleted, and forgotten in the
    // download record.
    virtual void DeleteDownloadedFile(const char* name) = 0;
    // A received file that was taken and stays: forgotten in the download record.
    virtual void ForgetDownload(const char* name) = 0;
    virtual void OpenReleaseNotes() = 0;
    // The installation's text of message `number` (empty when it has none).
    virtual std::string MessageText(int number) = 0;
    // An error box owned by the main window; returns once the player has closed it.
    virtual void ShowError(const std::string& text) = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual uint32_t Now() = 0;

protected:
    ~PatchLoopEffects() = default;
};

// The download thread has this long to end once it has told its last flag: it ends right after
// raising them, so one that does not is stuck beyond help. A thread given up on ends as soon as
// its socket closes; this also bounds that wait.
constexpr uint32_t kThreadEndWaitMs = 5000;
constexpr uint32_t kAnswerPollMs = 100;

class PatchLoop {
public:
    PatchLoop(PatchStateRecord& state, PatchLoopEffects& effects) : state_(state), effects_(effects) {}

    // Returns when the announced version is reached (or, after a file that was not applied, the
    // loop condition ends it); exits with 233 when no patch server can be used and with 234 when
    // a patch program takes over or a version has failed too often.
    RunEnd Run();

private:
    enum class Answer { GoAhead, Refused, Ended };

    bool FirstWalk();
    bool ConnectThroughProxy();
    // One download cycle; false when the run ends (end_ says how).
    bool Cycle();
    Answer WaitForAnswer();
    bool LetTheThreadFinish();
    bool HandleFile();
    bool HandleProgram(const char* name);
    bool HandleLibraryPatch(const char* name);
    // Rolls the version back and deletes the file; false when its version has now failed too often.
    bool NotApplied(const char* name, const ApplyOutcome& outcome);
    bool Failover();
    void Reconnect();
    // Message 85, then exit 233.
    bool NoPatchServer();
    void NothingReceived();

    PatchStateRecord& state_;
    PatchLoopEffects& effects_;
    RunEnd end_;
    int patchCounter_ = 0;
    // The server that serves: the one the first walk or the last failover connected to.
    const char* savedHost_ = nullptr;
    uint16_t savedPort_ = 0;
    // The connection a failover has just made is the one the next cycle uses.
    bool freshConnection_ = false;
    // The same version failing cycle after cycle ends the run instead of fetching it for ever.
    FailureStreak failures_;
};
