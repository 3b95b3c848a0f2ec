// The picture beside a numbered save state: the latched frame as a PNG file
// whose scanlines lie uncompressed in stored deflate blocks, and a reader
// that accepts exactly that form (no image library either way).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

// Appends one chunk: data length, type, data, CRC-32 of type and data.
void png_append_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);
// The whole file for a picture of width x height RGB pixels (3 bytes each,
// rows packed).
std::vector<uint8_t> state_png_bytes(const uint8_t* rgb, uint32_t width, uint32_t height);
// Writes the graphics unit's latched picture to `path` in one write; a file
// that does not open is skipped. Nothing without a latched frame.
void write_state_png(const std::string& path);
// Reads a picture in the form written above; false for anything else.
// Width and height may be set even when it fails.
bool png_read_rgb(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);
// The same on bytes in memory.
bool png_decode_rgb(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace zan
