/*
 * Reads a whole file through SDL, lets it through only on the PNG signature, and has stb_image
 * expand it to four bytes per pixel; the outputs are written only once decoding has succeeded.
 */
#include "host/shader_image.h"

#include <SDL.h>
#include <stb/stb_image.h>

#include <cstring>

ShaderImageLoader g_shader_image_loader = nullptr;

namespace {
// Only PNG is decoded: stb_image would also take JPEG, BMP, TGA and others,
// and its TGA probe accepts almost any bytes.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}  // namespace

bool shader_image_load(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return false;
  Sint64 size = SDL_RWsize(rw);
  // SDL gives a negative size when it is unknown; the upper bound keeps the later cast to int in
  // range.
  if (size <= 0 || size > INT32_MAX) {
    SDL_RWclose(rw);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  size_t got = SDL_RWread(rw, bytes.data(), 1, bytes.size());
  SDL_RWclose(rw);
  if (got == 0) return false;
  if (got < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) return false;

  int w = 0;
  int h = 0;
  int channels = 0;
  // The final 4 forces four channels whatever the file holds, so a 2 x 3 image yields 24 bytes.
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(got), &w, &h, &channels, 4);
  if (!decoded) return false;
  width = w;
  height = h;
  pixels.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(decoded);
  return true;
}
