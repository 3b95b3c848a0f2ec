// The MP2K driver probe and the live dump of its SoundInfo.
#include "tools/m4a_probe.h"

#include <cstdio>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/le_bytes.h"

namespace {
using gba::le32;

constexpr uint32_t kPoolInfoPointer = 0x03007FF0;
constexpr uint32_t kPoolIdent = 0x68736D53;  // "Smsh"
constexpr uint32_t kPoolSoundControl = gba::kIoBase + gba::kVcount;
constexpr uint32_t kPoolConstant = 0x00000350;
constexpr size_t kMaxCandidates = 4;

constexpr size_t kWindow = 48;
constexpr uint32_t kMainRoutineCrc = 0xD8158030;
constexpr size_t kAddressAt = 116;  // the RAM routine's address word, from a hit

// The CRC table, and the term that takes a window's first byte back out of
// its CRC, so the code search rolls its 48-byte window instead of hashing
// every one afresh. Built once, on the main thread at start-up.
uint32_t g_crc_table[256];
uint32_t g_crc_drop[256];
bool g_crc_built = false;

uint32_t crc_step(uint32_t crc, uint8_t byte) { return g_crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

uint32_t crc_run(uint32_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) crc = crc_step(crc, bytes[i]);
  return crc;
}

void build_crc_tables() {
  if (g_crc_built) return;
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_crc_table[n] = c;
  }
  // The CRC is affine in the bytes, so crc(b, X) ^ crc(X) does not depend on
  // the 47 bytes X: it is crc(b, zeros) ^ crc(zeros).
  static const uint8_t kZeros[kWindow - 1] = {};
  const uint32_t zeros = crc_run(0xFFFFFFFFu, kZeros, sizeof kZeros);
  for (uint32_t b = 0; b < 256; ++b)
    g_crc_drop[b] = crc_run(crc_step(0xFFFFFFFFu, static_cast<uint8_t>(b)), kZeros, sizeof kZeros) ^ zeros;
  g_crc_built = true;
}

bool routine_address_ok(uint32_t address) {
  const uint32_t top = address >> 24;
  return (top == 2 || top == 3) && ((address & 1) != 0 || (address & 3) == 0);
}

void pool_search(const uint8_t* image, size_t size, std::vector<Mp2kCandidate>& found) {
  for (size_t o = 0; o + 20 <= size; o += 4) {
    const uint8_t* p = image + o;
    if (le32(p) != kPoolInfoPointer || le32(p + 4) != kPoolIdent || le32(p + 12) != kPoolSoundControl ||
        le32(p + 16) != kPoolConstant)
      continue;
    const uint32_t routine = le32(p + 8);
    if (!routine_address_ok(routine)) continue;
    bool seen = false;
    for (const Mp2kCandidate& c : found) seen = seen || c.ram_routine_address == routine;
    if (seen || found.size() >= kMaxCandidates) continue;
    found.push_back(Mp2kCandidate{o, routine});
  }
}

void code_search(const uint8_t* image, size_t size, std::vector<Mp2kCandidate>& found) {
  if (size < kWindow + 4) return;
  uint32_t crc = crc_run(0xFFFFFFFFu, image, kWindow);
  for (size_t i = 0; i + kWindow + 4 <= size; i += 2) {
    if (crc == kMainRoutineCrc) {
      // A hit too near the end has no address word; the image is never
      // read past its size.
      if (i + kAddressAt + 4 > size) return;
      const uint32_t address = le32(image + i + kAddressAt);
      if ((address >> 24) == 2 || (address >> 24) == 3) found.push_back(Mp2kCandidate{i, address});
      return;
    }
    // Slide two bytes: drop image[i], image[i + 1], take in the two after
    // the window (the loop's bound keeps both inside the image).
    crc = crc_step(crc ^ g_crc_drop[image[i]], image[i + kWindow]);
    crc = crc_step(crc ^ g_crc_drop[image[i + 1]], image[i + kWindow + 1]);
  }
}

bool in_ram(uint64_t a) { return a >= 0x02000000 && a <= 0x03FFFFFF; }
bool in_cartridge(uint64_t a) { return a >= 0x08000000 && a <= 0x0DFFFFFF; }
const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

uint32_t m4a_window_crc(const uint8_t* bytes, size_t count) {
  build_crc_tables();
  return crc_run(0xFFFFFFFFu, bytes, count);
}

std::vector<Mp2kCandidate> m4a_probe(const uint8_t* image, size_t size) {
  std::vector<Mp2kCandidate> found;
  if (image == nullptr || size < 20) return found;
  pool_search(image, size, found);
  if (found.empty() && size > 51) {
    build_crc_tables();
    code_search(image, size, found);
  }
  return found;
}

void m4a_dump_json(gba::GbaBus& bus, std::string& out) {
  // Every piece fits 256 bytes: a channel object of ten-digit numbers
  // throughout would still be only 250 characters.
  char piece[256];
  const uint32_t info = bus.read32(0x03007FF0);
  if ((info >> 24) != 2 && (info >> 24) != 3) {
    std::snprintf(piece, sizeof piece,
                  "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", info,
                  info);
    out += piece;
    return;
  }
  const uint32_t ident = bus.read32(info);
  uint32_t channels = bus.read8(info + 6);
  if (channels == 0) channels = 1;
  if (channels > 12) channels = 12;
  std::snprintf(piece, sizeof piece,
                "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
                "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
                info, ident, flag(ident == 0x68736D54), bus.read8(info + 7) & 15u, bus.read8(info + 5) & 127u,
                channels, bus.read32(info + 20), bus.read32(info + 16));
  out += piece;

  bool any_corrupt = false;
  for (int n = 0; n < 12; ++n) {
    const uint32_t c = info + 80 + 64 * n;
    const uint32_t status = bus.read8(c), type = bus.read8(c + 1);
    const uint32_t count = bus.read32(c + 24), frequency = bus.read32(c + 32), wave = bus.read32(c + 36);
    const bool active = (status & 0xC7) != 0;
    const bool region_ok = in_ram(wave) || in_cartridge(wave);
    uint32_t size = 0, loop_start = 0;
    bool header_ok = false, loop = false;
    if (region_ok) {
      size = bus.read32(wave + 12);
      loop_start = bus.read32(wave + 8);
      loop = (bus.read16(wave + 2) & 0x4000) != 0;
      header_ok = size >= 1 && size <= 0x01000000 && size >= loop_start;
    }
    const uint64_t end = uint64_t{wave} + count;
    const bool corrupt = active && (type & 7) == 0 && (!region_ok || !header_ok || !(in_ram(end) || in_cartridge(end)));
    any_corrupt = any_corrupt || corrupt;
    std::snprintf(piece, sizeof piece,
                  "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
                  "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
                  "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
                  n > 0 ? "," : "", n, flag(active), status, type, bus.read8(c + 2), bus.read8(c + 3),
                  bus.read8(c + 9), count, frequency, wave, flag(region_ok), flag(header_ok), size, loop_start,
                  flag(loop), flag(corrupt));
    out += piece;
  }
  std::snprintf(piece, sizeof piece, "],\"any_corrupt\":%s}", flag(any_corrupt));
  out += piece;
}
