/*
 * Turns the text of a publisher list into digests, in the order of its lines. ParsePublisherList
 * drops blank and comment lines and keeps what ParseThumbprint accepts in full; empty text gives
 * an empty list.
 */
#include "patchlib/signedcode/PublisherList.h"

#include <sstream>

namespace signedcode {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseThumbprint(const std::string& line, patchlib::Digest& digest) {
    size_t start = line.rfind('=');
    start = start == std::string::npos ? 0 : start + 1;
    size_t nibbles = 0;
    for (size_t i = start; i < line.size(); ++i) {
        char c = line[i];
        // getline cuts only at the newline, so files with CRLF line ends leave a '\r' here.
        if (c == ':' || c == ' ' || c == '\t' || c == '\r') continue;
        int v = HexValue(c);
        // A 65th digit fails before it could be written past the digest.
        if (v < 0 || nibbles == 2 * digest.size()) return false;
        // The first digit sets the high half and the second fills the low one: "a9" gives 0xA0,
        // then 0xA9.
        digest[nibbles / 2] = static_cast<uint8_t>(nibbles % 2 ? (digest[nibbles / 2] | v) : v << 4);
        ++nibbles;
    }
    return nibbles == 2 * digest.size();
}

}  // namespace

std::vector<patchlib::Digest> ParsePublisherList(const std::string& text) {
    std::vector<patchlib::Digest> publishers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        patchlib::Digest digest{};
        if (ParseThumbprint(line, digest)) publishers.push_back(digest);
    }
    return publishers;
}

}  // namespace signedcode
