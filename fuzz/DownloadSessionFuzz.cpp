// A hostile patch server's whole stream through the download session, in pieces of any size, at
// times the input chooses, against a store that may refuse to write: the session never asks for
// more than the file lacks, never writes past the announced size, never takes a file for complete
// unless it holds every announced byte, and sends nothing but the offset and the empty pacing send.
//
// Input: u8 piece size (0: as much as is asked for), u8 failing act (1 record, 2 open, 3 write,
// 4 close, other: none), u8 milliseconds between pieces, then the stream.
#include "download/DownloadSession.h"

#include "download/ReplyCodec.h"
#include "download/RunTexts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class Store : public download::SessionEffects, public download::InstallationView {
public:
    explicit Store(uint8_t failing) : failing_(failing) {}

    std::vector<unsigned char> file;
    uint32_t announced = 0;
    bool open = false, failed = false;
    uint32_t clock = 0;

    bool Identify(const std::string&, download::FileIdentity&) const override { return false; }
    void Send(const unsigned char*, std::size_t count) override {
        if (count != 0 && count != 4) std::abort();
    }
    download::DownloadRecord LoadRecord() override { return {}; }
    bool SaveRecord(const download::DownloadRecord&) override { return failing_ != 1; }
    download::ProtectedFiles LoadProtectedFiles() override { return {}; }
    const download::InstallationView& Installation() override { return *this; }
    bool Open(download::TargetAction action, const std::string&, uint32_t size, uint32_t& length) override {
        if (action != download::TargetAction::Create || open) std::abort();
        if (failing_ == 2) return false;
        open = true;
        announced = size;
        length = 0;
        return true;
    }
    bool Append(const unsigned char* bytes, std::size_t count) override {
        if (!open || count == 0 || file.size() + count > announced) std::abort();
        if (failing_ == 3) return false;
        file.insert(file.end(), bytes, bytes + count);
        return true;
    }
    bool Close() override {
        if (!open) std::abort();
        open = false;
        return failing_ != 4;
    }
    void Pause(uint32_t ms) override { clock += ms; }
    void RequestRepaint() override {}
    void ShowLowDiskText() override {}
    void FileFailure() override {
        if (open) std::abort();
        failed = true;
    }
    uint32_t Now() override { return clock; }

private:
    uint8_t failing_;
};

bool Plenty(uint64_t& bytes) {
    bytes = ~0ull;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::size_t piece = data[0];
    Store store(data[1]);
    const uint32_t step = data[2];
    auto state = std::make_unique<PatchStateRecord>();
    state->streamPhase = 1;
    download::DownloadSession session(*state, store, Plenty);
    download::DownloadSession::Step last = download::DownloadSession::Step::Goes;
    for (std::size_t at = 3; at < size && last == download::DownloadSession::Step::Goes;) {
        if (session.Poll() == download::DownloadSession::Step::Ended) {
            last = download::DownloadSession::Step::Ended;
            break;
        }
        const std::size_t space = session.SpaceLeft();
        if (space == 0) std::abort();
        const std::size_t count = std::min({piece == 0 ? space : piece, space, size - at});
        std::memcpy(session.Space(), data + at, count);
        at += count;
        store.clock += step;
        last = session.Received(count, store.clock);
    }
    if (last == download::DownloadSession::Step::Goes) session.Poll();
    if (state->patchReady && (store.failed || store.open || store.file.size() != store.announced)) std::abort();
    if (state->bytesReceived > state->patchFileSize && state->streamPhase == 2) std::abort();
    FreeRunTexts(*state);
    return 0;
}
