// The system's random generator.
#pragma once

#include <cstddef>

namespace platform {

// Bytes from the system's random generator, for values a stranger must not guess (never the
// scrambler's generator); false when it gives none.
bool SystemRandom(void* buffer, size_t size);

}  // namespace platform
