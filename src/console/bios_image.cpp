#include "console/bios_image.h"

#include <cstring>
#include <string>

#include "console/sha1.h"
#include "platform/files.h"

BiosImage::BiosImage() { std::memset(data, 0, sizeof data); }

bool load_bios_image(BiosImage& image, const std::string& path, const std::string& expected_sha1,
                     std::string* error) {
  image.loaded = false;
  image.sha1.clear();
  // Never a blocking open, and only a regular file of the BIOS's size is
  // read (a named pipe would hold the start, a device never ends).
  platform::RegularFile file;
  std::string reason;
  if (!file.open(path, &reason)) {
    if (error) *error = "open failed: " + path + (reason == platform::kNotRegularFile ? ": " + reason : "");
    return false;
  }
  if (file.size() != BiosImage::kSize) {
    if (error) *error = "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(file.size());
    return false;
  }
  if (!file.read_start(image.data, BiosImage::kSize)) {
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
