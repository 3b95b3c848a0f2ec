// The game's compressed "A7" graphics streams, decoded natively for the
// page painter and for fast loading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

// Decodes the stream at guest address `stream` with the dictionary at guest
// address `dictionary`, both in the cartridge image, appending the bytes to
// *out. False when an address lies outside the image or the stream is not
// valid.
bool a7_decode(const uint8_t* image, size_t image_size, uint32_t stream, uint32_t dictionary,
               std::vector<uint8_t>* out);

}  // namespace zan
