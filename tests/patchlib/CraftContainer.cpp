// patchlib_craft_container KEY PATH OUT: a container the patch maker refuses to write (one file
// added under PATH), signed with the operator's key, for the tests of the DLL's refusals.
#include "PatchMaker.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/ContainerWriter.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: patchlib_craft_container KEY PATH OUT\n");
        return 2;
    }
    patchlib::SigningKey key;
    if (!key.Load(argv[1])) return 1;
    const std::string content = "outside";
    patchlib::FileEntry entry;
    entry.op = patchlib::FileOp::Add;
    entry.path = argv[2];
    entry.after = patchlib::Sha256Of(content.data(), content.size());
    entry.afterSize = content.size();
    patchlib::ContainerWriter writer(1, 2);
    writer.Add(entry, patchlib::EncodeContent(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    patchlib::Bytes container = writer.Finish();
    patchmaker::SignContainer(container, key);
    patchmaker::WriteWholeFile(argv[3], container);
    return 0;
}
