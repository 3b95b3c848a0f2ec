// Fast loading's A7 decoder end to end: a guest program whose A7 routine is
// an A7 decoder written in C (tests/roms/zan_a7_load.s) decodes streams from
// the test's encoder into video memory, with fast loading off, on (the
// native decoder replaces the routine) and in check mode (the guest decodes
// and the native result is compared as the routine returns).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../pages/a7_encoder.h"
#include "armv4t/cpu.h"
#include "runtime/bios.h"
#include "runtime/file_io.h"
#include "runtime/insn_trace.h"
#include "runtime/interp_bridge.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "zan/data/unit_records.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_load.h"

namespace {

// Builds a cartridge image holding five encoded jobs, runs the guest over it three times and
// compares tiles, cycles and counters. The sources come from a generator with fixed seeds, so
// jobs() returns the same list when the image is built and when the results are checked. Each run
// starts from a reset state, sets the feature flag and environment before installing fast loading,
// steps the interpreter until the program counter reaches the done symbol, and copies the results
// out before it tears the state down.
struct Job {
  int variant, length_bits;
  std::vector<uint8_t> source;
  uint32_t destination, length_word;
};

// Tile bytes with repeats, so that the encoder finds references.
std::vector<uint8_t> tiles(size_t n, uint32_t seed) {
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    if (out.size() >= 32 && (x >> 28) < 6) {
      // from is at most the size minus 17 and len is 3 to 15, so a copy reads only bytes that were
      // there before it began. At size 32, from is 0 to 15 and the last byte read is at most 29.
      const size_t from = (x >> 8) % (out.size() - 16), len = 3 + (x >> 4) % 13;
      for (size_t k = 0; k < len && out.size() < n; ++k) out.push_back(out[from + k]);
    } else {
      out.push_back(static_cast<uint8_t>(x >> 16));
    }
  }
  return out;
}

std::vector<Job> jobs() {
  // Destinations are at least 0x400 apart and no source is longer than 0x400 bytes, so no job
  // writes over another's tiles.
  return {{0, 2, tiles(256, 1), 0x06000000, 0x02030000}, {1, 5, tiles(320, 2), 0x06000400, 0x02030004},
          {3, 8, tiles(1024, 3), 0x06000800, 0x02030008}, {4, 0, tiles(192, 4), 0x06001000, 0x0203000C},
          {3, 4, tiles(64, 5), 0x06001400, 0x02030010}};
}

struct Outcome {
  std::vector<uint8_t> vram, ewram;
  uint64_t cycles = 0;
  zan::FastLoadCounters counters;
  std::string err;
};

// The program's image with the jobs written into its job area.
std::vector<uint8_t> image_with_jobs(const std::vector<Job>& list) {
  std::vector<uint8_t> rom = read_file_bytes(test_support::rom_path("zan_a7_load"), nullptr);
  EXPECT_FALSE(rom.empty());
  const auto symbols = test_support::read_symbols(test_support::rom_path("zan_a7_load", ".sym"));
  const uint32_t area = symbols.at("a7_jobs"), end = symbols.at("a7_jobs_end");
  a7_test::Image image(rom.size());
  image.bytes = rom;
  const auto le32 = [&](uint32_t at, uint32_t v) {
    image.put(at, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 24)});
  };
  le32(area, static_cast<uint32_t>(list.size()));
  // The area holds a count word, then 16 bytes for each job, then the data: with five jobs the
  // first block starts at area + 84.
  uint32_t data = area + 4 + 16 * static_cast<uint32_t>(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    const Job& j = list[k];
    // The dictionary is the second quarter of the source itself, so the encoder has matches to
    // find in it: bytes 64 to 127 for the 256-byte job.
    const std::vector<uint8_t> dict(j.source.begin() + static_cast<long>(j.source.size() / 4),
                                    j.source.begin() + static_cast<long>(j.source.size() / 2));
    const std::vector<uint8_t> block =
        a7_test::dictionary_block(j.variant, j.length_bits, static_cast<uint32_t>(j.source.size()), dict);
    const std::vector<uint8_t> stream = a7_test::encode(j.variant, j.length_bits, j.source, dict);
    const uint32_t at = area + 4 + 16 * static_cast<uint32_t>(k);
    // The dictionary block is laid down before the stream, so the stream's address, which the
    // record gives first, is data plus the block's size.
    le32(at, data + static_cast<uint32_t>(block.size()));
    le32(at + 4, data);
    le32(at + 8, j.destination);
    le32(at + 12, j.length_word);
    image.put(data, block);
    image.put(data + static_cast<uint32_t>(block.size()), stream);
    // Rounds the advance up to a multiple of four: 101 bytes move data on by 104.
    data += static_cast<uint32_t>(block.size() + stream.size() + 3) & ~3u;
  }
  EXPECT_LE(data, end);
  return image.bytes;
}

Outcome run(bool fast, bool check) {
  const std::vector<Job> list = jobs();
  std::vector<uint8_t> rom = image_with_jobs(list);
  const uint32_t done = test_support::read_symbols(test_support::rom_path("zan_a7_load", ".sym")).at("done");
  test_support::reset_runtime_state();
  zan::fast_load_reset_for_test();
  test_support::RuntimeConsole console;
  console.bus->rom = rom.data();
  console.bus->rom_size = rom.size();
  console.bus->mapper.configure(rom.data(), rom.size());
  set_bios_mode(BIOS_MODE_NO_BIOS);
  zan::set_rom_image(rom.data(), static_cast<uint32_t>(rom.size()));
  zan::settings_set_feature_flag(zan::FeatureFlag::fast_loading, fast);
  setenv("ZAN_FAST_LOAD_MEMO", "", 1);
  if (check) {
    // The compare runs at each return, which the instruction trace sees.
    setenv("ZAN_FAST_LOAD_CHECK", "1", 1);
    setenv("QUILLON_INSN_TRACE", "1", 1);
    g_runtime_insn_trace = 1;
  }
  // One capture spans the install and the whole run, so err holds both the line that announces
  // check mode and any mismatch reported later.
  testing::internal::CaptureStderr();
  zan::fast_load_install();
  EXPECT_TRUE(zan::fast_load_installed());
  g_runtime_force_interp_all = 1;
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
  // The step limit makes a guest that never reaches done fail the check below instead of hanging
  // the test.
  for (int i = 0; i < 5000000 && g_cpu.R[15] != done; ++i) force_interp_step();
  Outcome o;
  o.err = testing::internal::GetCapturedStderr();
  g_runtime_insn_trace = 0;
  // Removed so that a later run in the same process does not start in check mode.
  unsetenv("ZAN_FAST_LOAD_CHECK");
  unsetenv("QUILLON_INSN_TRACE");
  EXPECT_EQ(g_cpu.R[15], done);
  o.vram.assign(console.bus->vram, console.bus->vram + sizeof console.bus->vram);
  o.ewram.assign(console.bus->ewram, console.bus->ewram + sizeof console.bus->ewram);
  o.cycles = g_runtime_clock;
  o.counters = zan::fast_load_counters();
  g_runtime_force_interp_all = 0;
  zan::fast_load_reset_for_test();
  // The image belongs to this call's rom vector, so it is withdrawn before the vector is
  // destroyed.
  zan::set_rom_image(nullptr, 0);
  return o;
}

// What the program was written to leave: each job's source bytes in video
// memory and its size in its length word.
void expect_tiles(const Outcome& o) {
  for (const Job& j : jobs()) {
    const uint32_t at = j.destination - 0x06000000;
    EXPECT_EQ(std::vector<uint8_t>(o.vram.begin() + at, o.vram.begin() + at + static_cast<long>(j.source.size())),
              j.source)
        << std::hex << j.destination;
    const uint32_t w = j.length_word - 0x02000000;
    // Two bytes are enough for the sizes used here: the largest, 1024, is 0x0400 and is stored as
    // 00 04.
    EXPECT_EQ(o.ewram[w] | o.ewram[w + 1] << 8, static_cast<int>(j.source.size()));
  }
}

TEST(FastLoadA7Program, TheNativeDecoderMatchesTheGuestsOwn) {
  const Outcome slow = run(false, false);
  {
    SCOPED_TRACE("fast loading off");
    expect_tiles(slow);
    EXPECT_EQ(slow.counters.a7, 0u);
  }
  const Outcome fast = run(true, false);
  {
    SCOPED_TRACE("fast loading on");
    expect_tiles(fast);
    EXPECT_EQ(fast.counters.a7, 5u);
    // The guest's own decoding must cost more than twice the cycles of the run with the native
    // decoder.
    EXPECT_LT(fast.cycles * 2, slow.cycles) << fast.cycles << " vs " << slow.cycles;
  }
  const Outcome checked = run(true, true);
  {
    SCOPED_TRACE("check mode");
    expect_tiles(checked);
    EXPECT_NE(checked.err.find("fast_load: CHECK mode"), std::string::npos) << checked.err;
    EXPECT_EQ(checked.err.find("MISMATCH"), std::string::npos) << checked.err;
    EXPECT_EQ(checked.counters.mismatches, 0u);
    // One compare for each job. Zero mismatches alone would also pass if no compare had run.
    EXPECT_EQ(checked.counters.matches, 5u);
  }
}

}  // namespace
