// The sound-engine probe on synthetic cartridge images (the driver's pool,
// the code search with a window forged to the routine's CRC), and the live
// dump of a synthetic SoundInfo read through the console's bus.
#include "tools/m4a_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "tools/debug_server.h"

namespace {

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_pool(std::vector<uint8_t>& image, size_t at, uint32_t routine) {
  const uint32_t words[5] = {0x03007FF0, 0x68736D53, routine, gba::kIoBase + gba::kVcount, 0x00000350};
  for (int i = 0; i < 5; ++i) put32(image, at + 4 * i, words[i]);
}

// The reference CRC, bit by bit: reflected 0xEDB88320, no final inversion.
uint32_t reference_crc(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Rewrites the last four bytes of the 48-byte window at `at` so that its CRC
// is the driver routine's, by running the CRC backwards from the target.
void forge_window(std::vector<uint8_t>& image, size_t at) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) table[n] = reference_crc(reinterpret_cast<const uint8_t*>(&n), 1, 0);
  const uint32_t before = reference_crc(image.data() + at, 44);
  uint32_t t = 0xD8158030u;
  for (int k = 0; k < 4; ++k) {
    uint32_t j = 0;
    while ((table[j] >> 24) != (t >> 24)) ++j;
    t = ((t ^ table[j]) << 8) | j;
  }
  put32(image, at + 44, t ^ before);
  ASSERT_EQ(reference_crc(image.data() + at, 48), 0xD8158030u) << "the fixture's forging is wrong";
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  return image;
}

TEST(M4aProbe, PoolSearchKeepsDistinctRoutinesUpToFour) {
  std::vector<uint8_t> image(0x400, 0);
  put_pool(image, 0x40, 0x03001001);
  put_pool(image, 0x80, 0x03001001);  // the same set-up again
  put_pool(image, 0xC0, 0x03002000);
  put_pool(image, 0x100, 0x02000011);
  put_pool(image, 0x140, 0x02000400);
  put_pool(image, 0x182, 0x03003001);  // not on a word boundary
  put_pool(image, 0x1C0, 0x03004001);  // a fifth distinct one
  const std::vector<Mp2kCandidate> found = m4a_probe(image.data(), image.size());
  ASSERT_EQ(found.size(), 4u);
  const uint64_t offsets[4] = {0x40, 0xC0, 0x100, 0x140};
  const uint32_t routines[4] = {0x03001001, 0x03002000, 0x02000011, 0x02000400};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(found[i].offset, offsets[i]);
    EXPECT_EQ(found[i].ram_routine_address, routines[i]);
  }
}

TEST(M4aProbe, RoutineAddressMustBeRamAndThumbOrWordAligned) {
  struct Case {
    uint32_t routine;
    bool accepted;
  };
  const Case cases[] = {
      {0x03000002, false}, {0x03000006, false}, {0x02000002, false}, {0x03000001, true}, {0x03000003, true},
      {0x02000001, true},  {0x03000004, true},  {0x02000000, true},  {0x08000001, false}, {0x08000000, false},
      {0x04000000, false}, {0x01000001, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(64, 0);
    put_pool(image, 8, c.routine);
    const std::vector<Mp2kCandidate> found = m4a_probe(image.data(), image.size());
    EXPECT_EQ(found.size(), c.accepted ? 1u : 0u) << std::hex << c.routine;
  }
}

TEST(M4aProbe, SmallImages) {
  std::vector<uint8_t> image(24, 0);
  put_pool(image, 0, 0x03000001);
  EXPECT_EQ(m4a_probe(image.data(), 20).size(), 1u) << "20 bytes: offset 0 is searched";
  EXPECT_TRUE(m4a_probe(image.data(), 19).empty());
  EXPECT_TRUE(m4a_probe(nullptr, 1024).empty());
  std::vector<uint8_t> later(24, 0);
  put_pool(later, 4, 0x03000001);
  EXPECT_TRUE(m4a_probe(later.data(), 23).empty()) << "the pool at 4 needs 24 bytes";
  EXPECT_EQ(m4a_probe(later.data(), 24).size(), 1u);
}

TEST(M4aProbe, CodeSearchFindsTheForgedRoutine) {
  struct Case {
    size_t at;
    uint32_t address;
    size_t found;
  };
  const Case cases[] = {
      {0, 0x03002F01, 1},    {2, 0x02001234, 1},     {1000, 0x03007000, 1}, {4096 - 120, 0x03000001, 1},
      {1000, 0x08001234, 0}, {1000, 0x00000000, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = noise(4096, 7);
    forge_window(image, c.at);
    put32(image, c.at + 116, c.address);
    const std::vector<Mp2kCandidate> found = m4a_probe(image.data(), image.size());
    ASSERT_EQ(found.size(), c.found) << c.at;
    if (c.found) {
      EXPECT_EQ(found[0].offset, c.at);
      EXPECT_EQ(found[0].ram_routine_address, c.address);
    }
  }
}

TEST(M4aProbe, CodeSearchStepsByTwoAndStopsAtTheFirstHit) {
  std::vector<uint8_t> image = noise(4096, 11);
  forge_window(image, 501);  // odd: never a window start
  put32(image, 501 + 116, 0x03000001);
  EXPECT_TRUE(m4a_probe(image.data(), image.size()).empty());

  forge_window(image, 2000);
  put32(image, 2000 + 116, 0x08000000);  // the first hit ends the search empty
  forge_window(image, 3000);
  put32(image, 3000 + 116, 0x03000001);
  EXPECT_TRUE(m4a_probe(image.data(), image.size()).empty());
}

TEST(M4aProbe, PoolWinsOverCode) {
  std::vector<uint8_t> image = noise(4096, 13);
  forge_window(image, 100);
  put32(image, 216, 0x03000001);
  put_pool(image, 2048, 0x02000001);
  const std::vector<Mp2kCandidate> found = m4a_probe(image.data(), image.size());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].offset, 2048u);
  EXPECT_EQ(found[0].ram_routine_address, 0x02000001u);
}

// Images cut exactly at their end, so a read past it is an ASan error: a
// hit whose address word lies beyond the image, and windows at the image's
// end.
TEST(M4aProbeBounds, HitsNearTheEndReadNothingPastIt) {
  for (size_t size : {51, 52, 53, 100, 167, 168, 169}) {
    for (size_t at = 0; at + 52 <= size || at == 0; at += 2) {
      std::vector<uint8_t> base = noise(std::max<size_t>(size, 48), static_cast<uint32_t>(size * 131 + at));
      if (at + 48 <= base.size()) forge_window(base, at);
      std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
      std::memcpy(exact.get(), base.data(), size);
      const std::vector<Mp2kCandidate> found = m4a_probe(exact.get(), size);
      if (at + 120 > size || size < 52) {
        EXPECT_TRUE(found.empty()) << size << " " << at;
      }
      if (at + 52 > size) break;
    }
  }
}

TEST(M4aProbeFuzz, RandomImagesNeverCrash) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    const size_t size = random() % 600;
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(random());
    // Plant pool fragments and forged windows at random places.
    if (size >= 20 && random() % 2) {
      std::vector<uint8_t> copy(image.get(), image.get() + size);
      put_pool(copy, (random() % (size - 19)) & ~size_t{3}, random());
      std::memcpy(image.get(), copy.data(), size);
    }
    if (size >= 48 && random() % 2) {
      std::vector<uint8_t> copy(image.get(), image.get() + size);
      forge_window(copy, (random() % (size - 47)) & ~size_t{1});
      std::memcpy(image.get(), copy.data(), size);
    }
    for (const Mp2kCandidate& c : m4a_probe(image.get(), size)) {
      EXPECT_LT(c.offset + 20, size + 1);
      const uint32_t top = c.ram_routine_address >> 24;
      EXPECT_TRUE(top == 2 || top == 3);
    }
  }
}

// ---- the dump ----

constexpr uint32_t kInfo = 0x03001000;

struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000, 0);

  Console() { attach(); }
  void attach() {
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->mapper.configure(rom.data(), rom.size());
  }
  uint8_t* at(uint32_t a) {
    if ((a >> 24) == 3) return bus->iwram + (a & 0x7FFF);
    if ((a >> 24) == 2) return bus->ewram + (a & 0x3FFFF);
    return rom.data() + (a - 0x08000000);
  }
  void w8(uint32_t a, uint8_t v) { *at(a) = v; }
  void w16(uint32_t a, uint16_t v) { std::memcpy(at(a), &v, 2); }
  void w32(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }
  std::string dump() {
    std::string out;
    m4a_dump_json(*bus, out);
    return out;
  }
};

TEST(M4aDump, SoundInfoOutsideRam) {
  struct Case {
    uint32_t pointer;
    const char* expected;
  };
  const Case cases[] = {
      {0, R"({"ok":true,"live":false,"reason":"SoundInfo ptr 0x00000000 out of RAM","sound_info":0})"},
      {0x0800ABCD, R"({"ok":true,"live":false,"reason":"SoundInfo ptr 0x0800abcd out of RAM","sound_info":134261709})"},
      {0x04000000, R"({"ok":true,"live":false,"reason":"SoundInfo ptr 0x04000000 out of RAM","sound_info":67108864})"},
  };
  for (const Case& c : cases) {
    Console console;
    console.w32(0x03007FF0, c.pointer);
    EXPECT_EQ(console.dump(), c.expected);
  }
}

// A channel as the test writes it, and the fields the dump must show.
struct Channel {
  uint8_t status, type;
  uint32_t count, wave;
  // the expectation
  bool active, region_ok, header_ok, loop, corrupt;
  uint32_t size, loop_start;
};

// Wave headers in the cartridge: +2 status, +8 loop start, +12 size.
constexpr uint32_t kGoodWave = 0x08000100;   // size 0x200, loop 0x40, looped
constexpr uint32_t kEmptyWave = 0x08000200;  // size 0
constexpr uint32_t kBadLoop = 0x08000300;    // loop past the end
constexpr uint32_t kRamWave = 0x02000100;    // size 0x01000000, loop 0

std::string channel_text(int n, const Channel& c, Console& console) {
  const uint32_t base = kInfo + 80 + 64 * n;
  char text[512];
  std::snprintf(text, sizeof text,
                "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
                "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
                "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
                n ? "," : "", n, c.active ? "true" : "false", c.status, c.type, *console.at(base + 2),
                *console.at(base + 3), *console.at(base + 9), c.count, 1000u + n, c.wave,
                c.region_ok ? "true" : "false", c.header_ok ? "true" : "false", c.size, c.loop_start,
                c.loop ? "true" : "false", c.corrupt ? "true" : "false");
  return text;
}

TEST(M4aDump, LiveSoundInfoWithTwelveChannels) {
  Console console;
  console.w32(0x03007FF0, kInfo);
  console.w32(kInfo, 0x68736D54);  // "Tmsh": inside the driver's tick
  console.w8(kInfo + 5, 0xC5);     // reverb: low seven bits
  console.w8(kInfo + 6, 8);
  console.w8(kInfo + 7, 0xF9);  // master volume: low four bits
  console.w32(kInfo + 16, 224);
  console.w32(kInfo + 20, 13379);
  console.w16(kGoodWave + 2, 0x4000);
  console.w32(kGoodWave + 8, 0x40);
  console.w32(kGoodWave + 12, 0x200);
  console.w32(kBadLoop + 8, 0x300);
  console.w32(kBadLoop + 12, 0x200);
  console.w32(kRamWave + 12, 0x01000000);

  const Channel channels[12] = {
      // status type count wave | active region header loop corrupt size loop_start
      {0x80, 0, 0x100, kGoodWave, true, true, true, true, false, 0x200, 0x40},
      {0x80, 0, 0x100, 0x01000000, true, false, false, false, true, 0, 0},     // wave outside RAM and cartridge
      {0x00, 0, 0x100, 0x01000000, false, false, false, false, false, 0, 0},   // silent: never corrupt
      {0x80, 1, 0x100, 0x01000000, true, false, false, false, false, 0, 0},    // a tone voice: never corrupt
      {0x03, 0, 0x100, kEmptyWave, true, true, false, false, true, 0, 0},      // size 0
      {0x40, 8, 0x100, kBadLoop, true, true, false, false, true, 0x200, 0x300}, // loop past the size
      {0x80, 0, 0x06000000, kGoodWave, true, true, true, true, true, 0x200, 0x40},  // ends past the cartridge
      {0x38, 0, 0x100, 0x01000000, false, false, false, false, false, 0, 0},  // bits outside 0xC7: not active
      {0x80, 0, 0x10, kRamWave, true, true, true, false, false, 0x01000000, 0},
      {0x80, 0, 0x02000000, kRamWave, true, true, true, false, true, 0x01000000, 0},  // ends past RAM
      {0x00, 0, 0, 0, false, false, false, false, false, 0, 0},
      {0x04, 2, 0, 0, true, false, false, false, false, 0, 0},
  };
  for (int n = 0; n < 12; ++n) {
    const uint32_t base = kInfo + 80 + 64 * n;
    console.w8(base + 0, channels[n].status);
    console.w8(base + 1, channels[n].type);
    console.w8(base + 2, static_cast<uint8_t>(10 + n));
    console.w8(base + 3, static_cast<uint8_t>(200 + n));
    console.w8(base + 9, static_cast<uint8_t>(100 + n));
    console.w32(base + 24, channels[n].count);
    console.w32(base + 32, 1000u + n);
    console.w32(base + 36, channels[n].wave);
  }

  std::string expected =
      "{\"ok\":true,\"sound_info\":50335744,\"ident\":1752395092,\"live\":true,\"master_vol\":9,\"reverb\":69,"
      "\"max_chans\":8,\"pcm_freq\":13379,\"spv\":224,\"channels\":[";
  for (int n = 0; n < 12; ++n) expected += channel_text(n, channels[n], console);
  expected += "],\"any_corrupt\":true}";
  const std::string dump = console.dump();
  EXPECT_EQ(dump, expected);

  // It is JSON.
  const std::string path = "m4a_dump_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << dump;
  const std::string command = std::string(ASHGROVE_PYTHON) + " -m json.tool " + path + " > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << dump;
  std::remove(path.c_str());

  // The debug server's "m4a_dump" is the dump itself.
  DebugServerHooks hooks;
  hooks.bus = console.bus.get();
  std::string reply;
  debug_handle_line(hooks, R"({"cmd":"m4a_dump"})", reply);
  EXPECT_EQ(reply, dump);
}

TEST(M4aDump, HeadFieldsAndChannelCount) {
  struct Case {
    uint8_t max_channels;
    unsigned shown;
    uint32_t ident;
    const char* live;
  };
  const Case cases[] = {{0, 1, 0x68736D54, "true"}, {200, 12, 0x68736D53, "false"}, {12, 12, 0, "false"},
                        {13, 12, 0x68736D54, "true"}, {5, 5, 0x68736D54, "true"}};
  for (const Case& c : cases) {
    Console console;
    console.w32(0x03007FF0, 0x02000010);  // in EWRAM this time
    console.w32(0x02000010, c.ident);
    console.w8(0x02000016, c.max_channels);
    const std::string dump = console.dump();
    EXPECT_NE(dump.find("\"live\":" + std::string(c.live) + ",\"master_vol\":0,\"reverb\":0,\"max_chans\":" +
                        std::to_string(c.shown) + ","),
              std::string::npos)
        << dump;
    size_t objects = 0;
    for (size_t at = dump.find("{\"ch\":"); at != std::string::npos; at = dump.find("{\"ch\":", at + 1)) ++objects;
    EXPECT_EQ(objects, 12u) << dump;
    EXPECT_NE(dump.find("],\"any_corrupt\":false}"), std::string::npos);
  }
}

TEST(M4aDump, LongestChannelObjectIsWhole) {
  // The longest object the fields allow: two-digit channel, three-digit
  // bytes, ten-digit count, frequency, size and loop start, a cartridge wave
  // whose header is refused (size beyond 16 MiB).
  Console console;
  console.rom.assign(0x100000, 0);
  console.attach();
  console.w32(0x03007FF0, kInfo);
  const uint32_t wave = 0x08080000;
  console.w32(wave + 8, 0xFFFFFFFF);
  console.w32(wave + 12, 0xFFFFFFFF);
  const uint32_t base = kInfo + 80 + 64 * 11;
  console.w8(base, 0xFF);
  console.w8(base + 1, 0xFF);
  console.w8(base + 2, 0xFF);
  console.w8(base + 3, 0xFF);
  console.w8(base + 9, 0xFF);
  console.w32(base + 24, 0xFFFFFFFF);
  console.w32(base + 32, 0xFFFFFFFF);
  console.w32(base + 36, wave);
  const std::string object =
      ",{\"ch\":11,\"active\":true,\"status\":255,\"type\":255,\"vol_r\":255,\"vol_l\":255,\"env\":255,"
      "\"count\":4294967295,\"freq\":4294967295,\"wav\":134742016,\"wav_region_ok\":true,\"wav_hdr_ok\":false,"
      "\"wav_size\":4294967295,\"wav_loop\":4294967295,\"loop\":false,\"corrupt\":false}";
  ASSERT_EQ(object.size(), 248u);
  EXPECT_NE(console.dump().find(object + "]"), std::string::npos) << console.dump();
}

TEST(M4aDetect, DebugServerListsTheCandidates) {
  Console console;
  put_pool(console.rom, 0x40, 0x03001001);
  put_pool(console.rom, 0x80, 0x02000400);
  DebugServerHooks hooks;
  hooks.bus = console.bus.get();
  std::string reply;
  debug_handle_line(hooks, R"({"cmd":"m4a_detect"})", reply);
  EXPECT_EQ(reply, R"({"ok":true,"sigs":[{"sound_main_off":64,"sound_main_ram":50335745},)"
                   R"({"sound_main_off":128,"sound_main_ram":33555456}]})");
  console.bus->rom = nullptr;
  console.bus->rom_size = 0;
  debug_handle_line(hooks, R"({"cmd":"m4a_detect"})", reply);
  EXPECT_EQ(reply, R"({"ok":true,"sigs":[]})");
}

}  // namespace
