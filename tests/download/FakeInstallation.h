// The installation, the record and the link's other end as a download session sees them, in
// memory: the effects every host test of the stream protocol's patcher side carries out.
#pragma once

#include "download/DownloadSession.h"
#include "download/ReplyCodec.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace downloadtest {

using namespace download;
using Bytes = std::vector<unsigned char>;

inline Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

inline Bytes Offset(uint32_t value) {
    Bytes bytes(4);
    PutUint32(bytes.data(), value);
    return bytes;
}

// Files by name, each with an identity of its own; the record and the protected names as the tests
// set them. Every act is logged in the order it happens.
class FakeInstallation : public SessionEffects, public InstallationView {
public:
    std::map<std::string, Bytes> files;
    DownloadRecord record;
    ProtectedFiles protectedFiles;
    std::vector<Bytes> sent;
    std::vector<std::string> acts;
    std::string openName;
    uint64_t freeBytes = ~0ull;
    bool freeKnown = true;
    bool saveFails = false, openFails = false, appendFails = false, closeFails = false;
    uint32_t clock = 0;

    bool Identify(const std::string& name, FileIdentity& identity) const override {
        auto found = files.find(name);
        if (found == files.end()) return false;
        identity.volume = 1;
        identity.index = static_cast<uint64_t>(std::distance(files.begin(), found)) + 1;
        return true;
    }

    void Send(const unsigned char* bytes, std::size_t count) override { sent.emplace_back(bytes, bytes + count); }
    DownloadRecord LoadRecord() override { return record; }
    bool SaveRecord(const DownloadRecord& saved) override {
        acts.push_back("save");
        if (saveFails) return false;
        record = saved;
        return true;
    }
    ProtectedFiles LoadProtectedFiles() override { return protectedFiles; }
    const InstallationView& Installation() override { return *this; }
    bool Open(TargetAction action, const std::string& name, uint32_t size, uint32_t& length) override {
        acts.push_back("open " + name);
        const bool exists = files.count(name) != 0;
        if (openFails || (action == TargetAction::Create) == exists) return false;
        Bytes& file = files[name];
        if (action == TargetAction::Rewrite || file.size() > size) file.clear();
        openName = name;
        length = static_cast<uint32_t>(file.size());
        return true;
    }
    bool Append(const unsigned char* bytes, std::size_t count) override {
        if (appendFails) return false;
        files[openName].insert(files[openName].end(), bytes, bytes + count);
        return true;
    }
    bool Close() override {
        acts.push_back("close");
        return !closeFails;
    }
    void Pause(uint32_t ms) override { clock += ms; }
    void RequestRepaint() override { acts.push_back("repaint"); }
    void ShowLowDiskText() override { acts.push_back("low disk"); }
    void FileFailure() override { acts.push_back("file failure"); }
    uint32_t Now() override { return clock; }
};

inline bool NotTold(uint64_t&) { return false; }

}  // namespace downloadtest
