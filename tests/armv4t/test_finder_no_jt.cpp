// With QUILLON_NO_JT set, even to an empty value, the scan arms no table
// load: the finder fixture's three switch tables give no jump table and no
// report line, and their cases are not found through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "armv4t/finder.h"

namespace {

// Both switches are read once per process, before the first scan.
const int kSwitches = (setenv("QUILLON_NO_JT", "", 1), setenv("QUILLON_JT_REPORT", "", 1), 0);

TEST(FinderNoJumpTables, EmptyValueSwitchesRecognitionOff) {
  std::ifstream in(std::string(ASHGROVE_ROM_DIR) + "/finder_cases.gba", std::ios::binary);
  const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(rom.empty());
  armv4t::FunctionFinder f;
  armv4t::function_finder_init(f, rom.data(), rom.size(), 0x08000000);
  armv4t::add_seed(f, {0x08000000, 0, "", 0, 0, 0});
  testing::internal::CaptureStderr();
  armv4t::find_functions(f, 256);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(f.jump_tables.empty());
  EXPECT_TRUE(f.data_ranges.empty());
  for (const armv4t::FoundFunction& fn : f.functions) EXPECT_EQ(fn.name.rfind("autojt_", 0), std::string::npos) << fn.name;
  // The rest of the search is unchanged: the Thumb code is still found.
  EXPECT_GT(f.functions.size(), 10u);
}

}  // namespace
