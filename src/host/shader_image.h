// Look-up images of shader presets: PNG files decoded to 8-bit RGBA.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads and decodes the PNG at `path` (UTF-8). On success `pixels` holds
// exactly width x height x 4 bytes, rows top first, R G B A (alpha 255 where
// the image has none). False, with every output untouched, for a file that
// cannot be read, is empty, or is not a decodable PNG.
bool shader_image_load(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);

// The loader chains read their look-up images through; null until the
// shader settings install shader_image_load.
using ShaderImageLoader = bool (*)(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width,
                                   int32_t& height);
extern ShaderImageLoader g_shader_image_loader;
