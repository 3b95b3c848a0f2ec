// RGB24 pictures (rows top to bottom, R G B, no row padding) to PNG or BMP.
// The PNG is stored uncompressed inside a valid zlib stream, so writing costs
// little more than a copy.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool write_png(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
bool write_bmp(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
// Appends one chunk: length, type, data, CRC-32 over type and data.
void png_append_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size);
// The whole PNG file in memory.
std::vector<uint8_t> encode_png(const uint8_t* pixels, uint32_t width, uint32_t height);
