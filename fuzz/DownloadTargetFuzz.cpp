// A hostile patch server's reply against a hostile installation: the reply, the record of the
// downloads begun, the files present (with aliases) and the Security.Chk names all come from the
// input. Whatever they say, the download writes only into a file it may own: never a protected
// one under any name, never an existing file it neither recorded nor may replace as a plain file.
//
// Input: u16 big-endian length of the stream, u8 size of the pieces it arrives in (0: whole), the
// stream (go-ahead bytes and replies as the server sends them), then three texts split by zero
// bytes: the record, the files present (one per line; a line "=name" is one more name of the file
// above it), and the names Security.Chk lists (one per line).
#include "download/DownloadRecord.h"
#include "download/DownloadTarget.h"
#include "download/ReplyCodec.h"
#include "download/ReplyGathering.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Fold(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

class Listing : public download::InstallationView {
public:
    explicit Listing(const std::string& text) {
        uint64_t index = 0;
        for (const std::string& line : Lines(text)) {
            if (line.empty()) continue;
            if (line[0] == '=') {
                files_[Fold(line.substr(1))] = index;
            } else {
                files_[Fold(line)] = ++index;
            }
        }
    }
    bool Identify(const std::string& name, download::FileIdentity& identity) const override {
        auto found = files_.find(Fold(name));
        if (found == files_.end()) return false;
        identity = {1, found->second};
        return true;
    }

private:
    std::map<std::string, uint64_t> files_;
};

std::string Part(const std::string& rest, std::size_t& position) {
    if (position > rest.size()) return std::string();
    std::size_t end = rest.find('\0', position);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(position, end - position);
    position = end + 1;
    return part;
}

bool SameFileAsAny(const download::FileIdentity& identity, const std::vector<std::string>& names,
                   const download::InstallationView& view) {
    for (const std::string& name : names) {
        download::FileIdentity other;
        if (view.Identify(name, other) && other == identity) return true;
    }
    return false;
}

// Whatever the decision on the header, it keeps to what the download may touch.
void CheckDecision(const download::FileHeader& header, const download::DownloadRecord& record,
                   const download::ProtectedFiles& protectedFiles, const Listing& listing) {
    download::TargetDecision decision =
        download::DecideTarget(header.name, header.size, header.version, record, protectedFiles, listing);
    if (decision.action == download::TargetAction::Refuse) return;
    if (decision.verdict != download::NameVerdict::Allowed) std::abort();
    if (!download::IsBareFileName(header.name)) std::abort();
    download::FileIdentity identity;
    const bool exists = listing.Identify(header.name, identity);
    if ((decision.action == download::TargetAction::Create) == exists) std::abort();
    if (!exists) return;
    if (SameFileAsAny(identity, protectedFiles.programFiles, listing) ||
        SameFileAsAny(identity, protectedFiles.listedFiles, listing))
        std::abort();
    std::vector<std::string> recorded;
    for (const download::RecordedDownload& entry : record.Entries()) recorded.push_back(entry.name);
    if (!download::IsFetchedWhole(header.name) && !SameFileAsAny(identity, recorded, listing)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::size_t streamLength = static_cast<std::size_t>(data[0] << 8 | data[1]);
    const std::size_t piece = data[2] == 0 ? download::kReplyCapacity : data[2];
    if (streamLength > size - 3) streamLength = size - 3;
    const uint8_t* stream = data + 3;
    std::string rest(reinterpret_cast<const char*>(stream + streamLength), size - 3 - streamLength);
    std::size_t position = 0;
    const std::string recordText = Part(rest, position);
    const Listing listing(Part(rest, position));
    download::ProtectedFiles protectedFiles{download::ProgramFileNames("elkpatch.exe"), Lines(Part(rest, position))};

    download::DownloadRecord record = download::DownloadRecord::Parse(recordText);
    if (download::DownloadRecord::Parse(record.Format()).Format() != record.Format()) std::abort();

    // The stream arrives in pieces, as receives would return it; each reply that comes whole is
    // decided on as the thread would.
    download::ReplyGathering gathering;
    for (std::size_t at = 0; at < streamLength;) {
        std::size_t count = std::min({piece, gathering.SpaceLeft(), streamLength - at});
        std::memcpy(gathering.Space(), stream + at, count);
        at += count;
        download::ReplyGathering::Event event = gathering.Arrived(count);
        if (event == download::ReplyGathering::Event::Malformed) return 0;
        if (event != download::ReplyGathering::Event::Complete) continue;
        const download::Reply& reply = gathering.Taken();
        if (reply.length > download::kReplyCapacity) std::abort();
        if (reply.kind == download::ReplyKind::FileHeader) CheckDecision(reply.header, record, protectedFiles, listing);
    }
    return 0;
}
