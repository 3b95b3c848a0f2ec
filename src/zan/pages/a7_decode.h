// The game's compressed "A7" graphics streams and archives, decoded
// natively straight out of the cartridge image for the page painter, the
// menu art and fast loading. Addresses are guest addresses of the cartridge
// space (byte A - 0x08000000 of the image); every byte read is checked
// against the image size. Nothing is kept between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

// Decodes the stream at `stream` with the dictionary at `dictionary`. On
// success *out holds exactly the stream's declared size (its old storage
// released); on failure (null image or vector, a read outside the image, an
// unknown coding or output past the declared size) *out is left as it was.
bool a7_decode(const uint8_t* image, size_t image_size, uint32_t stream, uint32_t dictionary,
               std::vector<uint8_t>* out);
// The entry count of the archive at `archive`; -1 when no valid archive
// (tag "A7", header and offset table inside the image) is there.
int a7_archive_count(const uint8_t* image, size_t image_size, uint32_t archive);
// Decodes entry `index` of the archive at `archive` with its shared
// dictionary; the archive checks of a7_archive_count are repeated here.
bool a7_archive_decode(const uint8_t* image, size_t image_size, uint32_t archive, uint32_t index,
                       std::vector<uint8_t>* out);

}  // namespace zan
