// Runs the self-checking guest program under the reference interpreter. The
// program compares every ARM and Thumb form with results worked out in its
// source and stores the number of the first failed check; a failure here
// names that check by reading the names from the program's source.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/flat_bus.h"
#include "support/guest_run.h"

namespace {

// Check names in source order: check n is element n - 1.
std::vector<std::string> check_names() {
  std::ifstream in(std::string(ASHGROVE_SOURCE_DIR) + "/tests/roms/selfcheck.s");
  const std::regex check(R"(^\s+(CHECK|CHECKF|CHECKR|TCHECK|TCHECKF|TCHECKR)\s+[^"]*"([^"]*)\")");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, check)) names.push_back(m[2].str());
  }
  return names;
}

TEST(SelfCheck, EveryFormPassesUnderTheInterpreter) {
  const std::vector<std::string> names = check_names();
  ASSERT_GT(names.size(), 150u);

  test_support::FlatBus bus;
  ASSERT_TRUE(bus.load_rom(test_support::rom_path("selfcheck")));
  auto symbols = test_support::read_symbols(test_support::rom_path("selfcheck", ".sym"));
  ASSERT_TRUE(symbols.count("swi_handler") && symbols.count("done"));
  bus.poke32(0x08, 0xE59FF018);  // ldr pc, [pc, #0x18] -> the word at 0x28
  bus.poke32(0x28, symbols["swi_handler"]);

  armv4t::CpuState s = test_support::power_on_state();
  const test_support::GuestRun run = test_support::run_guest(s, bus, 1'000'000);
  ASSERT_TRUE(run.halted) << "stopped at 0x" << std::hex << run.stop_pc << " status "
                          << static_cast<int>(run.stopped_on);
  EXPECT_EQ(s.r[15], symbols["done"]);
  EXPECT_EQ(run.swis, 2u);

  const uint32_t result = bus.peek32(0x03000000);
  const uint32_t passed = bus.peek32(0x03000004);
  std::string failed = "none";
  if (result != 0) {
    failed = result >= 1 && result <= names.size() ? names[result - 1] : "unknown check " + std::to_string(result);
  }
  EXPECT_EQ(result, 0u) << "first failed check " << result << ": " << failed;
  EXPECT_EQ(passed, names.size()) << "last passed: " << (passed && passed <= names.size() ? names[passed - 1] : "-");
}

}  // namespace
