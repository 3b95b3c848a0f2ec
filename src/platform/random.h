// The system's non-deterministic random source.
#pragma once
#include <cstddef>

namespace platform {

// Fills out with `size` random bytes from the kernel's source; false when it
// cannot (out is then not to be used).
bool random_bytes(void* out, size_t size);

}  // namespace platform
