// SHA-1 (FIPS 180-4) over one contiguous byte range: every identity check of
// the system names images by this digest.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha1Digest = std::array<uint8_t, 20>;

// The five state words, each big-endian.
Sha1Digest sha1(const void* bytes, size_t count);
// Forty lowercase hexadecimal digits in digest order.
std::string sha1_hex(const Sha1Digest& digest);
