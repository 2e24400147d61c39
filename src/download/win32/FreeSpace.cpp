/*
 * Works out the working drive's free bytes from its cluster geometry, without 32-bit overflow.
 */
#include "download/win32/FreeSpace.h"

#include <windows.h>

#include <limits>

uint64_t FreeBytesOf(uint32_t bytesPerSector, uint32_t sectorsPerCluster, uint32_t freeClusters) {
    uint64_t clusterBytes = static_cast<uint64_t>(bytesPerSector) * sectorsPerCluster;
    // Dividing the limit avoids a product that could wrap, and the zero test guards the division.
    // 512 x 8 x 1000 passes and gives 4096000.
    if (clusterBytes != 0 && freeClusters > std::numeric_limits<uint64_t>::max() / clusterBytes)
        return std::numeric_limits<uint64_t>::max();
    return clusterBytes * freeClusters;
}

bool WorkingDriveFreeBytes(uint64_t& freeBytes) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(nullptr, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return false;
    freeBytes = FreeBytesOf(bytesPerSector, sectorsPerCluster, freeClusters);
    return true;
}
