// Free bytes on the drive of the working directory, in 64 bits: a patch may need more room than
// a 32-bit count can say.
#pragma once

#include <cstdint>

// bytes per sector x sectors per cluster x free clusters, saturated at the largest value.
uint64_t FreeBytesOf(uint32_t bytesPerSector, uint32_t sectorsPerCluster, uint32_t freeClusters);

// GetDiskFreeSpaceA without a root path; false when the drive cannot tell.
bool WorkingDriveFreeBytes(uint64_t& freeBytes);
