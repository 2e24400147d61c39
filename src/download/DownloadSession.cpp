#include "download/DownloadSession.h"

#include "download/ReplyCodec.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace download {

namespace {

char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

DownloadSession::DownloadSession(PatchStateRecord& state, SessionEffects& effects, FreeSpaceSource freeSpace,
                                 uint32_t stallLimitMs)
    : state_(state), effects_(effects), freeSpace_(std::move(freeSpace)), stallLimitMs_(stallLimitMs) {}

DownloadSession::Step DownloadSession::Poll() {
    if (state_.downloadDone) {
        StepAside();
        return Step::Ended;
    }
    if (InPhaseTwo() && state_.bytesReceived == state_.patchFileSize) return Complete();
    return Step::Goes;
}

unsigned char* DownloadSession::Space() { return InPhaseTwo() ? gathering_.Buffer() : gathering_.Space(); }

std::size_t DownloadSession::SpaceLeft() {
    if (!InPhaseTwo()) return gathering_.SpaceLeft();
    return std::min<std::size_t>(gathering_.Capacity(), state_.patchFileSize - state_.bytesReceived);
}

DownloadSession::Step DownloadSession::Received(std::size_t count, uint32_t now) {
    platform::Trace("Receive something!");
    if (InPhaseTwo()) return OnData(count, now);
    Step step = OnPhaseOne(count);
    if (step == Step::Goes && InPhaseTwo()) lastData_ = now;
    return step;
}

uint32_t DownloadSession::StallWait(uint32_t now) const {
    const uint32_t silent = now - lastData_;
    return silent >= stallLimitMs_ ? 0 : stallLimitMs_ - silent;
}

bool DownloadSession::Stalled(uint32_t now) {
    if (now - lastData_ < stallLimitMs_) return false;
    platform::Trace("No data from the patch server\r\n");
    CloseQuietly();
    return true;
}

void DownloadSession::Abandoned() {
    platform::Trace("Download abandoned\r\n");
    CloseQuietly();
    StepAside();
}

DownloadSession::Step DownloadSession::OnPhaseOne(std::size_t count) {
    switch (gathering_.Arrived(count)) {
    case ReplyGathering::Event::GoAhead:
        state_.serverAnswered = 1;
        return Step::Goes;
    case ReplyGathering::Event::NeedMore:
        return Step::Goes;
    case ReplyGathering::Event::Malformed:
        // Told like a refusal that names no reason: the download ends without a file. The versions
        // stay as they were, since nothing valid was read.
        return EndWithoutFile("Malformed reply!\r\n");
    case ReplyGathering::Event::Complete:
        break;
    }
    const Reply& reply = gathering_.Taken();
    uint32_t version = reply.kind == ReplyKind::Refusal ? 0 : reply.header.version;
    state_.patchTargetVersion = version;
    state_.localVersion = version;
    return reply.kind == ReplyKind::Refusal ? OnRefusal(reply.refusal) : OnHeader(reply.header);
}

DownloadSession::Step DownloadSession::OnRefusal(const Refusal& refusal) {
    platform::Trace("Yeah un Erreuur!\r\n");
    switch (refusal.reason) {
    case kNoValidPatch:
        platform::Trace("No valid patch!\r\n");
        break;
    case kServerFull:
        platform::Trace("Server Full!\r\n");
        break;
    case kNotUpToDate:
        platform::Trace("Server is not up to date!\r\n");
        break;
    default:
        break;
    }
    for (const AlternativeServer& alternative : refusal.servers) {
        // Entries live for the whole run: the patch loop keeps pointers to the host it connected to.
        auto* server = new PatchServer{alternative.port, NewText(alternative.host)};
        CriticalLockGuard guard(state_.patchServersLock);
        state_.patchServers.Push(server);
    }
    // Whatever the reason, nothing comes from this server: the patch loop moves on, to the
    // servers just queued first.
    return EndWithoutFile(nullptr);
}

DownloadSession::Step DownloadSession::OnHeader(const FileHeader& header) {
    platform::Trace("Woohoo on Update\r\n");
    state_.patchFileSize = header.size;
    uint64_t freeBytes = 0;
    // Free space that cannot be told does not stop the download: a disk that is really full shows
    // up as a write that fails.
    if (freeSpace_(freeBytes) && freeBytes < RequiredFreeBytes(header.size)) {
        // Without the offset the server sends nothing more: the download stands still until the
        // player postpones.
        effects_.ShowLowDiskText();
        return Step::Goes;
    }
    platform::Trace("TTTTTTT: ");
    platform::Trace(header.name.c_str());
    platform::Trace("\r\n");
    DownloadRecord record = effects_.LoadRecord();
    TargetDecision decision = DecideTarget(header.name, header.size, header.version, record,
                                           effects_.LoadProtectedFiles(), effects_.Installation());
    if (decision.verdict != NameVerdict::Allowed) return EndWithoutFile(VerdictTrace(decision.verdict));
    if (decision.action == TargetAction::Refuse)
        return EndWithoutFile("Name refused: a file this patcher did not download\r\n");
    // The previous name is not freed: the progress dialog may be painting with it at this moment.
    state_.patchFileName = NewText(header.name);
    // Recorded before a byte is written, so that a run that ends in the middle leaves a file that
    // the next run may resume.
    ForgetGoneFiles(record, effects_.Installation());
    record.Begin({header.name, header.size, header.version});
    if (!effects_.SaveRecord(record)) return FileFailure();
    uint32_t length = 0;
    if (!effects_.Open(decision.action, header.name, header.size, length)) return FileFailure();
    fileOpen_ = true;
    state_.bytesReceived = length;
    state_.streamPhase = 2;
    unsigned char offset[4];
    PutUint32(offset, state_.bytesReceived);
    effects_.Send(offset, sizeof offset);
    return Step::Goes;
}

DownloadSession::Step DownloadSession::OnData(std::size_t count, uint32_t now) {
    lastData_ = now;
    if (!effects_.Append(gathering_.Buffer(), count)) return FileFailure();
    platform::Trace("Downloading\r\n");
    state_.bytesReceived += static_cast<uint32_t>(count);
    if (now - state_.lastRepaintTick > kRepaintIntervalMs) {
        state_.lastRepaintTick = now;
        effects_.RequestRepaint();
    }
    platform::TraceFormat("Value %d - %d\r\n", static_cast<int>(state_.bytesReceived.load()),
                          static_cast<int>(state_.patchFileSize.load()));
    // The empty send paces the download (its 10 ms pause). It comes before the completion, so that
    // nothing touches the link once the patch loop may go on with the file.
    effects_.Send(nullptr, 0);
    if (state_.bytesReceived == state_.patchFileSize) return Complete();
    return Step::Goes;
}

DownloadSession::Step DownloadSession::Complete() {
    fileOpen_ = false;
    // A close that fails may have lost buffered bytes: the file is then not taken for complete.
    if (!effects_.Close()) return FileFailure();
    effects_.Pause(100);
    StepAside();
    state_.patchReady = 1;
    state_.downloadDone = 1;
    state_.lastRepaintTick = effects_.Now();
    effects_.RequestRepaint();
    return Step::Ended;
}

// A refusal of any reason, a reply that cannot be read, a name the download refuses: nothing
// comes from this server, so the patch loop fails over (it acts on serverAnswered with
// downloadFailed, before the go-ahead or after it).
DownloadSession::Step DownloadSession::EndWithoutFile(const char* trace) {
    if (trace != nullptr) platform::Trace(trace);
    StepAside();
    state_.downloadFailed = 1;
    state_.serverAnswered = 1;
    state_.downloadDone = 1;
    effects_.RequestRepaint();
    return Step::Ended;
}

// What was written stays as a shorter, resumable prefix that is never taken for the whole patch.
DownloadSession::Step DownloadSession::FileFailure() {
    platform::Trace("Cannot write the patch file!\r\n");
    CloseQuietly();
    effects_.FileFailure();
    return Step::Ended;
}

void DownloadSession::CloseQuietly() {
    if (!fileOpen_) return;
    fileOpen_ = false;
    effects_.Close();
}

// Lets a new download thread start: done once, right before the flags that let the patch loop go
// on.
void DownloadSession::StepAside() { state_.downloadThreadActive = 0; }

}  // namespace download
