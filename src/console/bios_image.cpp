#include "console/bios_image.h"

#include <cstdio>
#include <cstring>

#include "console/sha1.h"

BiosImage::BiosImage() { std::memset(data, 0, sizeof data); }

bool load_bios_image(BiosImage& image, const std::string& path, const std::string& expected_sha1,
                     std::string* error) {
  image.loaded = false;
  image.sha1.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "open failed: " + path;
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size != static_cast<long>(BiosImage::kSize)) {
    if (error) {
      *error = "BIOS size mismatch: expected 16384 bytes, got " +
               (size < 0 ? std::string("<seek failed>") : std::to_string(size));
    }
    std::fclose(f);
    return false;
  }
  std::fseek(f, 0, SEEK_SET);
  const size_t got = std::fread(image.data, 1, BiosImage::kSize, f);
  std::fclose(f);
  if (got != BiosImage::kSize) {
    if (error) *error = "short read from BIOS file: " + path;
    return false;
  }
  image.sha1 = sha1_hex(sha1(image.data, BiosImage::kSize));
  if (expected_sha1.empty() || expected_sha1 == image.sha1) {
    image.loaded = true;
    return true;
  }
  if (error) *error = "BIOS SHA-1 mismatch: got " + image.sha1 + " expected " + expected_sha1;
  return false;
}

uint8_t bios_read8(const BiosImage& image, uint32_t offset) {
  return image.loaded && offset < BiosImage::kSize ? image.data[offset] : 0;
}

// Written as offset <= size - width so an offset near 2^32 cannot wrap into
// the image.
uint16_t bios_read16(const BiosImage& image, uint32_t offset) {
  if (!image.loaded || offset > BiosImage::kSize - 2) return 0;
  return static_cast<uint16_t>(image.data[offset] | (image.data[offset + 1] << 8));
}

uint32_t bios_read32(const BiosImage& image, uint32_t offset) {
  if (!image.loaded || offset > BiosImage::kSize - 4) return 0;
  return uint32_t{image.data[offset]} | (uint32_t{image.data[offset + 1]} << 8) |
         (uint32_t{image.data[offset + 2]} << 16) | (uint32_t{image.data[offset + 3]} << 24);
}
