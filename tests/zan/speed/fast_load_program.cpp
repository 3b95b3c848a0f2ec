// The fast-loading guest program (tests/roms/zan_fast_load.s) run on a
// published console, interpreted and as generated code, with fast loading
// on and off: guest memory and the stored registers end the same, the
// results are the ones the program was written to leave, and the fast runs
// take far fewer guest cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "runtime/bios.h"
#include "runtime/file_io.h"
#include "runtime/insn_trace.h"
#include "runtime/interp_bridge.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "support/temp_folder.h"
#include "zan/data/unit_records.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_load.h"

extern "C" {
extern const DispatchEntry g_zan_fast_load_dispatch_table[];
extern const uint32_t g_zan_fast_load_dispatch_table_count;
}

// Check mode's test: the double gets this byte of its output wrong (-1:
// none).
int g_a7_wrong_byte = -1;

// The decoder double for the program's test format, given to fast loading
// in place of the real decoder for the whole program: a length word, then
// that many bytes, each with the dictionary's first byte added.
bool test_a7_decode(const uint8_t* image, size_t size, uint32_t stream, uint32_t dictionary,
                    std::vector<uint8_t>* out) {
  const uint32_t s = stream - 0x08000000u, d = dictionary - 0x08000000u;
  if (s + 4 > size || d >= size) return false;
  const uint32_t n = image[s] | image[s + 1] << 8 | image[s + 2] << 16 | static_cast<uint32_t>(image[s + 3]) << 24;
  if (s + 4 + n > size) return false;
  for (uint32_t i = 0; i < n; ++i) out->push_back(static_cast<uint8_t>(image[s + 4 + i] + image[d]));
  if (g_a7_wrong_byte >= 0 && static_cast<size_t>(g_a7_wrong_byte) < out->size()) (*out)[g_a7_wrong_byte] ^= 0xFF;
  return true;
}
const bool g_decoder_set = (zan::set_fast_load_a7_decoder(test_a7_decode), true);

namespace {

int g_parked = 0;
void parked() { ++g_parked; }

struct Outcome {
  std::vector<uint8_t> ewram, iwram, vram;
  uint64_t cycles = 0;
  zan::FastLoadCounters counters;
  std::vector<zan::MemoEntry> memo;
  std::string err;
};

Outcome run(bool generated, bool fast, bool check = false) {
  const std::string rom_path = test_support::rom_path("zan_fast_load");
  const auto symbols = test_support::read_symbols(test_support::rom_path("zan_fast_load", ".sym"));
  const uint32_t done = symbols.at("done");
  std::vector<uint8_t> rom = read_file_bytes(rom_path, nullptr);
  EXPECT_FALSE(rom.empty());

  test_support::reset_runtime_state();
  zan::fast_load_reset_for_test();
  test_support::RuntimeConsole console;
  console.bus->rom = rom.data();
  console.bus->rom_size = rom.size();
  console.bus->mapper.configure(rom.data(), rom.size());
  set_bios_mode(BIOS_MODE_NO_BIOS);
  zan::set_rom_image(rom.data(), static_cast<uint32_t>(rom.size()));
  zan::settings_set_feature_flag(zan::FeatureFlag::fast_loading, fast);
  setenv("ZAN_FAST_LOAD_MEMO", "", 1);  // no memo file
  setenv("ZAN_FAST_LOAD_WATCH", "1", 1);
  if (check) {
    setenv("ZAN_FAST_LOAD_CHECK", "1", 1);
    setenv("QUILLON_INSN_TRACE", "1", 1);
    g_runtime_insn_trace = 1;
  }
  testing::internal::CaptureStderr();
  zan::fast_load_install();
  const std::string install_err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(zan::fast_load_installed());

  std::vector<DispatchEntry> table;
  if (generated) {
    table.assign(g_zan_fast_load_dispatch_table, g_zan_fast_load_dispatch_table + g_zan_fast_load_dispatch_table_count);
    std::erase_if(table, [done](const DispatchEntry& e) { return e.pc == done; });
    table.push_back(DispatchEntry{done, 0, 0, 0, parked});
    std::sort(table.begin(), table.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
    runtime_dispatch_set_tables(table.data(), static_cast<uint32_t>(table.size()), nullptr, 0);
  }
  g_runtime_force_interp_all = generated ? 0 : 1;
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
  g_parked = 0;

  testing::internal::CaptureStderr();
  if (generated) {
    for (int i = 0; i < 100000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
    EXPECT_EQ(g_parked, 1);
  } else {
    for (int i = 0; i < 5000000 && g_cpu.R[15] != done; ++i) force_interp_step();
  }
  Outcome o;
  o.err = install_err + testing::internal::GetCapturedStderr();
  g_runtime_insn_trace = 0;
  unsetenv("ZAN_FAST_LOAD_CHECK");
  unsetenv("QUILLON_INSN_TRACE");
  EXPECT_EQ(g_cpu.R[15], done);
  o.ewram.assign(console.bus->ewram, console.bus->ewram + sizeof console.bus->ewram);
  o.iwram.assign(console.bus->iwram, console.bus->iwram + sizeof console.bus->iwram);
  o.vram.assign(console.bus->vram, console.bus->vram + sizeof console.bus->vram);
  o.cycles = g_runtime_clock;
  o.counters = zan::fast_load_counters();
  o.memo = zan::fast_load_memo();
  g_runtime_force_interp_all = 0;
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  zan::fast_load_reset_for_test();
  return o;
}

uint32_t word(const std::vector<uint8_t>& ewram, uint32_t address) {
  const uint32_t at = address - 0x02000000u;
  return ewram[at] | ewram[at + 1] << 8 | ewram[at + 2] << 16 | static_cast<uint32_t>(ewram[at + 3]) << 24;
}

// What the program was written to leave.
void expect_results(const Outcome& o) {
  const std::vector<uint8_t>& e = o.ewram;
  // Fills: 4095 bytes of 0x5A, 4096 of 0xA5; r0 at the end, r1 0, Z and C.
  for (uint32_t i = 0; i < 4095; ++i) ASSERT_EQ(e[0x10000 + i], 0x5A) << i;
  EXPECT_EQ(e[0x10000 + 4095], 0);
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(e[0x12000 + i], 0xA5) << i;
  const uint32_t results = 0x02038000;
  EXPECT_EQ(word(e, results), 0x02010FFFu);
  EXPECT_EQ(word(e, results + 4), 0u);
  EXPECT_EQ(word(e, results + 16) & 0xF0000000u, 0x60000000u);
  EXPECT_EQ(word(e, results + 20), 0x02013000u);
  EXPECT_EQ(word(e, results + 24), 0u);
  EXPECT_EQ(word(e, results + 36) & 0xF0000000u, 0x60000000u);
  // Six composer calls: r0 2048, r1 src + 16, r2 3 + 9, r3 0x42, C and V.
  for (uint32_t call = 0; call < 6; ++call) {
    const uint32_t at = results + 40 + 20 * call;
    EXPECT_EQ(word(e, at), 0x800u) << call;
    EXPECT_EQ(word(e, at + 4), 0x02000110u) << call;
    EXPECT_EQ(word(e, at + 8), 12u) << call;
    EXPECT_EQ(word(e, at + 12), 0x42u) << call;
    EXPECT_EQ(word(e, at + 16) & 0xF0000000u, 0x30000000u) << call;
  }
  // The last input: 7 * i + 1 with byte 5 changed to 0xEE.
  for (uint32_t i = 0; i < 2048; ++i) {
    const uint32_t in = (i & 15) == 5 ? 0xEE : 7 * (i & 15) + 1;
    ASSERT_EQ(e[0x20000 + i], static_cast<uint8_t>(in + 12 + i)) << i;
  }
  // LZ77 to work RAM and video RAM, Huffman.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(e[0x31000 + i], 0x41) << i;
    EXPECT_EQ(o.vram[0x100 + i], 0x41 + i) << i;
  }
  EXPECT_EQ(word(e, 0x02031100), 0xA3A33A3Au);
  // A7: 15 of the 40 bytes fit (count 5 -> 20 = limit - 1); the length word
  // still says 40.
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(e[0x30005 + i], static_cast<uint8_t>(3 * i + 0x10)) << i;
  EXPECT_EQ(e[0x30005 + 15], 0);
  EXPECT_EQ(o.iwram[0x29F0], 20);
  EXPECT_EQ(word(e, 0x02030100), 40u);
  EXPECT_EQ(word(e, results + 0xD0), 1u);
}

void expect_same(const char* name, uint32_t base, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (differ++ < 8) ADD_FAILURE() << name << " differs at " << std::hex << base + i << ": " << int(a[i]) << " vs " << int(b[i]);
  }
  EXPECT_EQ(differ, 0u) << name;
}

class FastLoadProgram : public ::testing::TestWithParam<bool> {};

TEST_P(FastLoadProgram, EndsTheSameWithAndWithoutFastLoading) {
  const bool generated = GetParam();
  const Outcome slow = run(generated, false);
  const Outcome fast = run(generated, true);
  {
    SCOPED_TRACE("fast loading off");
    expect_results(slow);
  }
  {
    SCOPED_TRACE("fast loading on");
    expect_results(fast);
  }
  expect_same("EWRAM", 0x02000000, slow.ewram, fast.ewram);
  // IWRAM below the final stack pointer is dead stack, which native code
  // does not write.
  const auto stack_cut = [](std::vector<uint8_t> iwram) {
    std::fill(iwram.begin() + 0x7C00, iwram.begin() + 0x7E00, 0);
    return iwram;
  };
  expect_same("IWRAM", 0x03000000, stack_cut(slow.iwram), stack_cut(fast.iwram));
  expect_same("VRAM", 0x06000000, slow.vram, fast.vram);

  EXPECT_EQ(slow.counters.fills + slow.counters.a7 + slow.counters.swi + slow.counters.lookups, 0u);
  EXPECT_TRUE(slow.memo.empty());
  EXPECT_EQ(fast.counters.fills, 1u);  // 4095 bytes went to the game's routine
  EXPECT_EQ(fast.counters.a7, 1u);
  EXPECT_EQ(fast.counters.swi, 3u);
  // Two listed sites: recorded, replayed, recorded anew for a changed byte;
  // at the other stack pointer recorded and replayed. The unlisted site is
  // not looked up.
  EXPECT_EQ(fast.counters.lookups, 5u);
  EXPECT_EQ(fast.counters.hits, 2u);
  EXPECT_EQ(fast.counters.misses, 3u);
  ASSERT_EQ(fast.memo.size(), 3u);
  for (const zan::MemoEntry& m : fast.memo) {
    EXPECT_TRUE(m.sp_matters);  // the stack byte lies above 0x03006FFF
    EXPECT_EQ(m.writes.size(), 2048u);
    EXPECT_EQ(m.out_flags, 0x30000000u);
  }
  EXPECT_EQ(fast.memo[0].in_sp, 0x03007DFCu);  // the trampoline pushed lr
  EXPECT_EQ(fast.memo[2].in_sp, 0x03007CFCu);
  // Two replays of a 2048-byte loop and a native 4096-byte fill.
  EXPECT_LT(fast.cycles + 100000, slow.cycles) << fast.cycles << " vs " << slow.cycles;

  EXPECT_NE(fast.err.find("fast_load: memo composer called from a site not listed (lr 08049005); the game runs it\n"),
            std::string::npos)
      << fast.err;
  EXPECT_NE(fast.err.find("fast_load: memo composer miss: 1 of 17 input bytes differ (02000105..02000105)\n"),
            std::string::npos)
      << fast.err;
  EXPECT_NE(fast.err.find("fast_load: memo composer miss: sp/args differ (sp 03007DFC vs 03007CFC, r0 02020000 vs "
                          "02020000, r1 02000100 vs 02000100)\n"),
            std::string::npos)
      << fast.err;
}

// Check mode lets the game do everything and compares: a decoder that gets
// one byte wrong is reported with both byte runs and a trace, and the
// game's own result stands.
TEST(FastLoadCheck, ADecoderWrongByOneByteIsReportedAndTheGameResultStands) {
  TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  const Outcome slow = run(false, false);
  g_a7_wrong_byte = 3;
  const Outcome checked = run(false, true, true);
  g_a7_wrong_byte = -1;
  std::filesystem::current_path(before);

  expect_results(checked);
  expect_same("EWRAM", 0x02000000, slow.ewram, checked.ewram);
  EXPECT_TRUE(checked.err.find("fast_load: CHECK mode (the game does the work; results compared as each routine "
                               "returns)\n") != std::string::npos)
      << checked.err;
  const auto symbols = test_support::read_symbols(test_support::rom_path("zan_fast_load", ".sym"));
  char line[160];
  std::snprintf(line, sizeof line,
                "fast_load check: a7 at 0x02030005, 15 bytes: MISMATCH at +3 (inputs %08X %08X)\n   ours: "
                "101316E61C1F2225",
                symbols.at("a7_stream"), symbols.at("a7_dict"));
  EXPECT_NE(checked.err.find(line), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("\n   game: 101316191C1F2225"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("   trace: fast_load_trace.csv ("), std::string::npos) << checked.err;
  std::ifstream trace(folder.file("fast_load_trace.csv"));
  std::string header;
  std::getline(trace, header);
  EXPECT_EQ(header, "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
  // The fill, the three decompressions and the two memo matches compare
  // equal; only the decoder differs.
  EXPECT_EQ(checked.counters.mismatches, 1u);
  EXPECT_GE(checked.counters.matches, 5u);
  EXPECT_EQ(checked.counters.hits, 0u);
}

INSTANTIATE_TEST_SUITE_P(InterpretedAndGenerated, FastLoadProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Generated" : "Interpreted";
                         });

}  // namespace
