// Installation folders for the patch tests: written from a map of path -> content, read back
// into one, compared whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace patchtest {

using Tree = std::map<std::string, std::string>;

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteTree(const std::filesystem::path& root, const Tree& tree) {
    std::filesystem::create_directories(root);
    for (const auto& file : tree) WriteFile(root / file.first, file.second);
}

// Every regular file and every empty folder (as "path/" -> ""), so that a leftover folder counts.
inline Tree ReadTree(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = std::filesystem::relative(item.path(), root).generic_string();
        if (item.is_regular_file()) tree[path] = ReadFile(item.path());
        else if (item.is_directory() && std::filesystem::is_empty(item.path())) tree[path + "/"] = "";
    }
    return tree;
}

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace patchtest
