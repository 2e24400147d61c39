// Publishers.Txt as the program check reads it: every thumbprint it takes must be found again in
// the list written back one a line.
#include "patchlib/signedcode/PublisherList.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<patchlib::Digest> publishers =
        signedcode::ParsePublisherList(std::string(reinterpret_cast<const char*>(data), size));
    std::string written;
    static const char hex[] = "0123456789ABCDEF";
    for (const patchlib::Digest& digest : publishers) {
        for (uint8_t byte : digest) written += hex[byte >> 4], written += hex[byte & 15];
        written += "\r\n";
    }
    if (signedcode::ParsePublisherList(written) != publishers) std::abort();
    return 0;
}
