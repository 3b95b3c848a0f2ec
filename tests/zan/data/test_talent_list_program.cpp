// The release program with ZAN_TALENT_LIST lists the talent table on every
// call of its frame hook (once as the run starts, then after each frame):
// our small guest program's image ends long before that table, so every
// byte prints as 00 and every name as "(bitmap)".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

std::vector<std::string> talent_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("talent ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST(TalentListProgram, PrintsTheTableEveryFrame) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("smoke");
  const std::vector<std::string> args = {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "3"};
  const test_support::ProgramRun listed = test_support::run_program(args, {"ZAN_TALENT_LIST=1"}, folder.path());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::vector<std::string> lines = talent_lines(listed.err);
  ASSERT_EQ(lines.size(), (1u + 3u) * 126u) << listed.err;
  const std::string zeros = " 00 00 00 00 00 00 00 00";
  EXPECT_EQ(lines[0], "talent   1 kind  0 +03..+0B: 00" + zeros + " +1C..+23:" + zeros + "  (bitmap)");
  EXPECT_EQ(lines[125].substr(0, 19), "talent 126 kind  0 ");
  EXPECT_EQ(lines[126].substr(0, 19), "talent   1 kind  0 ");

  const test_support::ProgramRun quiet = test_support::run_program(args, {}, folder.path());
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_TRUE(talent_lines(quiet.err).empty());
}

}  // namespace
