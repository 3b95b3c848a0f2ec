// The standard CRC-32 (reflected polynomial 0xEDB88320, as in zlib and PNG).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32(const void* bytes, size_t count);
