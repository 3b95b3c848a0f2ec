// The bridge_mix guest program (tests/roms/part_bridge_mix.s) run on a
// published console with native code generated at build time: for all of
// its functions (MIX_PARTIAL 0) or with sum and tmix left out (MIX_PARTIAL 1),
// so that those two miss and run through the interpreter bridge inside
// native calls. Either way the program must end as under the reference
// interpreter and with the results it was written to leave; the partial
// build's misses must show in the summary, the JSON and the proposal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "runtime/code_mod.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/miss_report.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "support/temp_folder.h"

#if MIX_PARTIAL == 1
#define MIX_PROGRAM "bridge_mix_part"
#define MIX_TABLE g_bridge_mix_part_dispatch_table
#define MIX_COUNT g_bridge_mix_part_dispatch_table_count
#elif MIX_PARTIAL == 2
// The partial program generated anew from the functions found with the
// partial build's proposal as seeds.
#define MIX_PROGRAM "bridge_mix_part"
#define MIX_TABLE g_bridge_mix_seeded_dispatch_table
#define MIX_COUNT g_bridge_mix_seeded_dispatch_table_count
#else
#define MIX_PROGRAM "bridge_mix_full"
#define MIX_TABLE g_bridge_mix_full_dispatch_table
#define MIX_COUNT g_bridge_mix_full_dispatch_table_count
#endif

extern "C" {
extern const DispatchEntry MIX_TABLE[];
extern const uint32_t MIX_COUNT;
}

namespace {

int g_parked = 0;
// Stands in for the program's last instruction, a branch to itself.
void parked() { ++g_parked; }

std::string read_text(const std::string& path) {
  std::vector<uint8_t> bytes = read_file_bytes(path, nullptr);
  return std::string(bytes.begin(), bytes.end());
}

// The cartridge image read from `path` and put on the console's bus (its
// bytes stay where they are when the vector moves); empty when unreadable.
std::vector<uint8_t> insert_cartridge(test_support::RuntimeConsole& console, const std::string& path) {
  std::vector<uint8_t> rom = read_file_bytes(path, nullptr);
  console.bus->rom = rom.data();
  console.bus->rom_size = rom.size();
  console.bus->mapper.configure(rom.data(), rom.size());
  return rom;
}

// The generated table with a stand-in for the parking branch at `done`,
// which lies above every function (the finder also finds the branch).
std::vector<DispatchEntry> table_up_to(uint32_t done) {
  std::vector<DispatchEntry> table(MIX_TABLE, MIX_TABLE + MIX_COUNT);
  std::erase_if(table, [done](const DispatchEntry& e) { return e.pc >= done; });
  table.push_back(DispatchEntry{done, 0, 0, 0, parked});
  return table;
}

// The CPU and the IWRAM the program uses as the reference interpreter left them.
void expect_as_interpreted(const armv4t::CpuState& reference, test_support::FlatBus& flat,
                           test_support::RuntimeConsole& console) {
  GbaCpuState expected{};
  armv4t::cpu_from_interp(reference, expected);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(g_cpu.R[i], expected.R[i]) << "r" << i;
  EXPECT_EQ(g_cpu.cpsr, expected.cpsr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_cpu.r13_bank[i], expected.r13_bank[i]) << "bank " << i;
    EXPECT_EQ(g_cpu.r14_bank[i], expected.r14_bank[i]) << "bank " << i;
  }
  for (uint32_t a = 0; a < 0x40; a += 4)
    EXPECT_EQ(console.bus->read32(0x03000000 + a), flat.peek32(0x03000000 + a)) << std::hex << "IWRAM 0x" << a;
}

TEST(BridgeMix, EndsAsUnderTheInterpreterAndReportsItsMisses) {
  const std::string rom_path = test_support::rom_path(MIX_PROGRAM);
  auto symbols = test_support::read_symbols(test_support::rom_path(MIX_PROGRAM, ".sym"));
  for (const char* name : {"main", "sum", "tmix", "done"}) ASSERT_TRUE(symbols.count(name)) << name;
  const uint32_t done = symbols["done"];

  test_support::FlatBus flat;
  ASSERT_TRUE(flat.load_rom(rom_path));
  armv4t::CpuState reference = test_support::power_on_state();
  const test_support::GuestRun run = test_support::run_guest(reference, flat, 100000);
  ASSERT_TRUE(run.halted);
  ASSERT_EQ(reference.r[15], done);

  test_support::reset_runtime_state();
  test_support::RuntimeConsole console;
  dispatch_miss_clear();
  const std::vector<uint8_t> rom = insert_cartridge(console, rom_path);
  ASSERT_FALSE(rom.empty());
  std::vector<DispatchEntry> table = table_up_to(done);
  ASSERT_GE(table.size(), 2u);
  ASSERT_LT(table[table.size() - 2].pc, done);
  runtime_dispatch_set_tables(table.data(), static_cast<uint32_t>(table.size()), nullptr, 0);
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);

  // The host runner's part: dispatch R15 again after every return (a yield
  // unwinds every native frame) until the program parks.
  g_parked = 0;
  for (int i = 0; i < 10000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);

  ASSERT_EQ(g_parked, 1);
  EXPECT_EQ(g_cpu.R[15], done);
  expect_as_interpreted(reference, flat, console);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(console.bus->read32(0x03000000 + 4 * i), 0x11111111u * (i + 1));
  EXPECT_EQ(console.bus->read32(0x03000020), 0x66666664u);
  EXPECT_EQ(console.bus->read32(0x03000024), 0x33333333u);
  EXPECT_EQ(console.bus->read32(0x03000028), 42u);
  EXPECT_EQ(runtime_call_depth(), 0u);

  TempFolder temp;
  const std::string frag = temp.file("misses.toml.frag"), json = temp.file("coverage.json");
  testing::internal::CaptureStdout();
  write_coverage_summary(frag.c_str());
  const std::string summary = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  EXPECT_EQ(std::system(("python3 -m json.tool " + json + " > /dev/null").c_str()), 0) << read_text(json);
  const std::string text = read_text(json);
  char line[128];
#if MIX_PARTIAL == 1
  // sum: three moves, eight rounds of four, the return. tmix: 11 of its own
  // (BL is two halves) and tleaf's two, which it passes through interpreted.
  const uint32_t sum = symbols["sum"], tmix = symbols["tmix"] & ~1u;
  ASSERT_EQ(dispatch_miss_count(), 2u);
  EXPECT_EQ(interpreted_insn_count(), 36u + 13u);
  EXPECT_EQ(dispatch_miss_records().at(sum).insns, 36u);
  EXPECT_EQ(dispatch_miss_records().at(tmix).insns, 13u);
  EXPECT_EQ(summary.rfind("self_heal_coverage=NOT_STATIC dispatch_misses=2 interpreted_insns=49 healed_native=0 "
                          "native_calls=0 inflight=0 failed=0\n",
                          0),
            0u)
      << summary;
  std::snprintf(line, sizeof line, "    bridged 0x%08X (arm) x1", sum);
  EXPECT_NE(summary.find(line), std::string::npos) << summary;
  std::snprintf(line, sizeof line, "    bridged 0x%08X (thumb) x1", tmix);
  EXPECT_NE(summary.find(line), std::string::npos) << summary;
  std::snprintf(line, sizeof line, "{\"pc\":\"0x%08X\",\"mode\":\"arm\",\"bridged\":1,\"insns\":36,", sum);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  std::snprintf(line, sizeof line, "{\"pc\":\"0x%08X\",\"mode\":\"thumb\",\"bridged\":1,\"insns\":13,", tmix);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  const std::string proposal = read_text(frag);
  // The build of the seeded program takes the proposal from here.
  if (const char* out = env_text("MIX_PROPOSAL_OUT")) {
    std::ofstream(out, std::ios::binary | std::ios::trunc) << proposal;
  }
  std::snprintf(line, sizeof line, "[[extra_func]]\naddr = 0x%08X\nmode = \"arm\"\n", sum);
  EXPECT_NE(proposal.find(line), std::string::npos) << proposal;
  std::snprintf(line, sizeof line, "[[extra_func]]\naddr = 0x%08X\nmode = \"thumb\"\n", tmix);
  EXPECT_NE(proposal.find(line), std::string::npos) << proposal;

  // The proposal fed back to the generator as seeds: every missed PC comes
  // back as a function entry of the new table and listing, in its mode.
  const std::string seeded = temp.file("seeded"), log = temp.file("gen.log");
  const std::string command = "mkdir -p '" + seeded + "' && '" ASHGROVE_GEN "' --rom '" + rom_path + "' --symbols '" +
                              test_support::rom_path(MIX_PROGRAM, ".sym") + "' --seeds '" + frag + "' --out-dir '" +
                              seeded + "' --name seeded 2> '" + log + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(log);
  EXPECT_NE(read_text(log).find("from 3 seed(s)"), std::string::npos) << read_text(log);
  const std::string seeded_table = read_text(seeded + "/seeded_table.cpp");
  const std::string functions = read_text(seeded + "/seeded_functions.txt");
  for (const auto& [pc, record] : dispatch_miss_records()) {
    const char mode = record.thumb ? 't' : 'a';
    std::snprintf(line, sizeof line, "{0x%08Xu, %d, 0, 0, gf_%cfunc_%08X}", pc, record.thumb, mode, pc);
    EXPECT_NE(seeded_table.find(line), std::string::npos) << line << "\n" << seeded_table;
    std::snprintf(line, sizeof line, "game %s 0x%08X ", record.thumb ? "thumb" : "arm", pc);
    EXPECT_NE(functions.find(line), std::string::npos) << line << "\n" << functions;
  }
#else
  (void)line;
  EXPECT_EQ(dispatch_miss_count(), 0u);
  EXPECT_EQ(interpreted_insn_count(), 0u);
  EXPECT_EQ(summary, "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
  EXPECT_NE(text.find("\"coverage\":\"FULLY_STATIC\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"misses\":[]}"), std::string::npos) << text;
  EXPECT_FALSE(std::ifstream(frag).good());  // no proposal without misses
#endif
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  dispatch_miss_clear();
}

#if MIX_PARTIAL == 2
// The found build goes on in place after tmix's call of tleaf. A code mod
// with an entry at that return address must still get control there, as
// it did when the return address was a function of its own; its stand-in
// counts the visit and goes on in the game's code.
uint32_t g_fold_return = 0;
DispatchEntry g_fold_static{};
int g_mod_visits = 0;
void mod_at_return() {
  ++g_mod_visits;
  g_runtime_resume_pc = g_fold_return;
  g_fold_static.fn();
}

TEST(BridgeMix, CodeModAtAFoldedCallReturnGetsControl) {
  const std::string rom_path = test_support::rom_path(MIX_PROGRAM);
  auto symbols = test_support::read_symbols(test_support::rom_path(MIX_PROGRAM, ".sym"));
  const uint32_t done = symbols["done"], tmix = symbols["tmix"] & ~1u;
  test_support::FlatBus flat;
  ASSERT_TRUE(flat.load_rom(rom_path));
  armv4t::CpuState reference = test_support::power_on_state();
  ASSERT_TRUE(test_support::run_guest(reference, flat, 100000).halted);

  test_support::reset_runtime_state();
  test_support::RuntimeConsole console;
  dispatch_miss_clear();
  const std::vector<uint8_t> rom = insert_cartridge(console, rom_path);
  ASSERT_FALSE(rom.empty());
  // tmix's BL: its second half, and the return address after it.
  for (uint32_t pc = tmix; pc < tmix + 0x40 && !g_fold_return; pc += 2) {
    const uint32_t at = pc - 0x08000000u;
    if (armv4t::decode_thumb(static_cast<uint16_t>(rom[at] | (rom[at + 1] << 8)), pc).op == armv4t::Op::BL_LO)
      g_fold_return = pc + 2;
  }
  ASSERT_NE(g_fold_return, 0u);
  std::vector<DispatchEntry> table = table_up_to(done);
  const auto row = std::find_if(table.begin(), table.end(),
                                [](const DispatchEntry& e) { return e.pc == g_fold_return && e.thumb; });
  ASSERT_NE(row, table.end());
  EXPECT_EQ(row->reentry, 1) << "the return address is a label of tmix";
  g_fold_static = *row;
  runtime_dispatch_set_tables(table.data(), static_cast<uint32_t>(table.size()), nullptr, 0);
  const DispatchEntry mod_entries[] = {{g_fold_return, 1, 0, 0, mod_at_return}};
  DispatchTable mod{};
  mod.name = "fold-test";
  mod.entries = mod_entries;
  mod.count = 1;
  ASSERT_EQ(code_mod_switch_in(&mod, nullptr, 0), 1);
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
  g_parked = 0;
  for (int i = 0; i < 10000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
  code_mod_switch_in(nullptr, nullptr, 0);

  EXPECT_EQ(g_mod_visits, 1);
  ASSERT_EQ(g_parked, 1);
  expect_as_interpreted(reference, flat, console);
  EXPECT_EQ(runtime_call_depth(), 0u);
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  dispatch_miss_clear();
}
#endif

}  // namespace
