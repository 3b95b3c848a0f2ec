// The console's 16 KiB BIOS image for one run, and the reads the bus answers
// from it. The host runner owns the record for the whole run; the bus and
// the self-heal compiler keep plain pointers to it.
#pragma once
#include <cstdint>
#include <string>

struct BiosImage {
  static constexpr uint32_t kSize = 16384;

  bool loaded = false;
  uint8_t data[kSize];
  // Lowercase SHA-1 text of `data` once a read succeeded, empty before. This
  // is the identity that code generated from a BIOS image is matched against.
  std::string sha1;

  BiosImage();
  BiosImage(const BiosImage&) = delete;
  BiosImage& operator=(const BiosImage&) = delete;
};

// Reads exactly 16384 bytes from path. An empty expected text accepts any
// digest; otherwise the digest text must equal it byte for byte. On failure
// *error (when given) says why and the image stays unloaded.
bool load_bios_image(BiosImage& image, const std::string& path, const std::string& expected_sha1,
                     std::string* error);

// Little-endian reads at a guest offset; 0 when the image is not loaded or
// any byte of the read lies past the image.
uint8_t bios_read8(const BiosImage& image, uint32_t offset);
uint16_t bios_read16(const BiosImage& image, uint32_t offset);
uint32_t bios_read32(const BiosImage& image, uint32_t offset);
