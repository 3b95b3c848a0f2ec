// Synthetic releases for the setup tests: three same-sized cartridge images
// (the USA release's, the Japanese release's and one of neither), a BIOS
// image and small patch files, with the setup's digests pointed at them.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "desktop/game_regions.h"
#include "support/temp_folder.h"

namespace setup_test {

using Bytes = std::vector<uint8_t>;

inline Bytes image(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

inline std::string digest(const Bytes& bytes) { return sha1_hex(sha1(bytes.data(), bytes.size())); }

inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A data patch: two bytes at offset 0x10.
inline Bytes ips_patch() { return {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x02, 0xAB, 0xCD, 'E', 'O', 'F'}; }
// A record cut off in its length field.
inline Bytes broken_ips_patch() { return {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00}; }

struct Releases {
  Bytes usa_rom = image(4096, 0x11);
  Bytes japan_rom = image(4096, 0x22);
  Bytes other_rom = image(4096, 0x33);
  Bytes bios = image(16384, 0x44);

  // The USA digest is given in capitals: digests compare ignoring case.
  void install_digests() const {
    static std::string usa, japan, bios_text;
    usa = upper(digest(usa_rom));
    japan = digest(japan_rom);
    bios_text = digest(bios);
    set_setup_digests_for_testing(usa.c_str(), japan.c_str(), bios_text.c_str());
  }
};

inline bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Every name under `folder` that ends in ".part", anywhere below it.
inline std::vector<std::string> part_files(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(it->path().string());
  }
  return found;
}

inline std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace setup_test
