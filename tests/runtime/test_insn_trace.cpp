// Instruction trace ring, its "GFP1" and CSV files, the one-shot PC callback
// and the reset switch.
#include "runtime/insn_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gba_cpu_state.h"
#include "runtime/profile.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"
#include "support/temp_folder.h"

namespace {

// Binary mode keeps the bytes as written, which the size and offset checks on the GFP1 file need.
// A file that cannot be opened gives an empty string, so a missing file shows up in the caller's
// checks.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Builds the value from the highest byte down, so the result does not depend on the host's byte
// order. The cast stops a byte of 0x80 or more from being sign-extended over the others. The
// caller must make sure that at + 3 lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// What generated code does before each instruction.
void execute_at(uint32_t pc, uint64_t clock) {
  g_cpu.R[15] = pc;
  g_runtime_clock = clock;
  if (g_runtime_insn_trace) runtime_insn_fp();
}

class InsnTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must come before the reset, which takes the trace switch from the environment: a value
    // inherited from the shell would otherwise start tests with the trace on.
    unsetenv("QUILLON_INSN_TRACE");
    runtime_arm_reset();
    region_profile_start(0);
    runtime_set_pc_callback(0, nullptr, nullptr);
    // The CSV test relies on these zeros: it never sets cpsr, yet expects 0x00000000 in that
    // column.
    g_cpu = GbaCpuState{};
  }
  void TearDown() override { runtime_set_insn_trace(0); }
};

TEST_F(InsnTraceTest, ResetReadsSwitch) {
  const struct {
    const char* value;  // null = unset
    int on;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"00", 0}, {"1", 1}, {"yes", 1}};
  // "00" and "yes" are the telling cases: a comparison with "0" alone would turn "00" on, and
  // reading the value as a number would turn "yes" off.
  for (const auto& c : cases) {
    if (c.value) setenv("QUILLON_INSN_TRACE", c.value, 1);
    else unsetenv("QUILLON_INSN_TRACE");
    runtime_arm_reset();
    EXPECT_EQ(g_runtime_insn_trace, c.on) << (c.value ? c.value : "(unset)");
  }
  unsetenv("QUILLON_INSN_TRACE");
}

TEST_F(InsnTraceTest, RecordsRegistersAndResetEmpties) {
  runtime_set_insn_trace(1);
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000 + i;
  g_cpu.cpsr = 0x3F;
  execute_at(0x08000100, 42);
  ASSERT_EQ(insn_trace_count(), 1u);
  execute_at(0x08000102, 43);
  execute_at(0x08000100, 45);
  uint64_t stamps[4];
  // Matches come back oldest first, and the record at 0x08000102 between them is skipped. The
  // second argument caps the result, so a limit of 1 below returns 1 although two records match.
  ASSERT_EQ(insn_trace_cycles_at(0x08000100, 4, stamps), 2u);
  EXPECT_EQ(stamps[0], 42u);
  EXPECT_EQ(stamps[1], 45u);
  EXPECT_EQ(insn_trace_cycles_at(0x08000100, 1, stamps), 1u);
  EXPECT_EQ(insn_trace_cycles_at(0x08000104, 4, stamps), 0u);
  runtime_arm_reset();
  EXPECT_EQ(insn_trace_count(), 0u);
}

int g_fired = 0;
void* g_fired_data = nullptr;
void on_pc(void* data) {
  ++g_fired;
  g_fired_data = data;
}

TEST_F(InsnTraceTest, PcCallbackFiresOnceAndOnlyWithTraceOn) {
  int token = 0;
  g_fired = 0;
  runtime_set_pc_callback(0x08000104, on_pc, &token);
  runtime_set_insn_trace(0);
  execute_at(0x08000104, 1);  // trace off: the hook does not run
  EXPECT_EQ(g_fired, 0);
  runtime_set_insn_trace(1);
  // Passing another pc must neither fire the callback nor use it up, or the next step would find
  // nothing armed.
  execute_at(0x08000100, 2);
  EXPECT_EQ(g_fired, 0);
  execute_at(0x08000104, 3);
  EXPECT_EQ(g_fired, 1);
  EXPECT_EQ(g_fired_data, &token);
  execute_at(0x08000104, 4);
  EXPECT_EQ(g_fired, 1);
  // arming without a function only disarms at the pc
  runtime_set_pc_callback(0x08000104, nullptr, nullptr);
  execute_at(0x08000104, 5);
  EXPECT_EQ(g_fired, 1);
}

TEST_F(InsnTraceTest, RegionProfileKeepsTheRingEmpty) {
  runtime_set_insn_trace(1);
  region_profile_start(1);
  // The hook is called 100 times here, since the trace flag is on, but records nothing while the
  // profile runs.
  for (uint32_t i = 0; i < 100; ++i) execute_at(0x08000100 + 2 * i, i);
  EXPECT_EQ(insn_trace_count(), 0u);
  // A null path still ends the profile, so the next instruction is recorded again.
  region_profile_save(nullptr);
  execute_at(0x08000100, 200);
  EXPECT_EQ(insn_trace_count(), 1u);
}

TEST_F(InsnTraceTest, Gfp1FileOfThreeRecords) {
  runtime_set_insn_trace(1);
  for (uint32_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 16; ++k) g_cpu.R[k] = (i << 8) | k;
    g_cpu.cpsr = 0x10 + i;
    execute_at(0x08000000 + 4 * i, 1000 + i);
  }
  TempFolder folder;
  const std::string path = folder.file("trace.gfp1");
  ASSERT_EQ(insn_trace_save(path.c_str()), 3u);
  const std::string bytes = read_file(path);
  // A 16-byte header, then 80 bytes per record: 8 for the clock, 4 for the pc, 4 for cpsr and 16 *
  // 4 for the registers.
  ASSERT_EQ(bytes.size(), 16u + 240u);
  EXPECT_EQ(bytes.substr(0, 4), "GFP1");
  EXPECT_EQ(le32(bytes, 4), 80u);
  EXPECT_EQ(le32(bytes, 8), 3u);
  EXPECT_EQ(le32(bytes, 12), 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    const size_t at = 16 + 80 * i;
    EXPECT_EQ(le32(bytes, at), 1000 + i);
    // Upper half of the 64-bit clock, zero because 1000 + i fits in the lower word.
    EXPECT_EQ(le32(bytes, at + 4), 0u);
    EXPECT_EQ(le32(bytes, at + 8), 0x08000000 + 4 * i);
    EXPECT_EQ(le32(bytes, at + 12), 0x10 + i);
    EXPECT_EQ(le32(bytes, at + 16), i << 8);                           // r0
    EXPECT_EQ(le32(bytes, at + 16 + 4 * 14), (i << 8) | 14);           // lr
    EXPECT_EQ(le32(bytes, at + 16 + 4 * 15), 0x08000000 + 4 * i);      // r15 is the pc
  }
  // The ring still holds three records, so these zeros come from the path and not from an empty
  // ring.
  EXPECT_EQ(insn_trace_save(nullptr), 0u);
  EXPECT_EQ(insn_trace_save("/nonexistent-dir/x.gfp1"), 0u);
}

TEST_F(InsnTraceTest, EmptyRingWritesNothing) {
  TempFolder folder;
  const std::string path = folder.file("empty.gfp1");
  EXPECT_EQ(insn_trace_save(path.c_str()), 0u);
  EXPECT_EQ(insn_trace_save_csv(path.c_str(), 0), 0u);
  // Opening for reading never creates a file, so null shows that neither save left one behind.
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

TEST_F(InsnTraceTest, CsvAllOrLastN) {
  runtime_set_insn_trace(1);
  for (uint32_t i = 0; i < 25; ++i) {
    g_cpu.R[0] = i;
    execute_at(0x08000000 + 2 * i, 10 * i);
  }
  TempFolder folder;
  const std::string path = folder.file("trace.csv");
  // A count of 0 means all records, and one above the 25 held is cut to 25. For the last 10, the
  // first row is record 25 - 10 = 15.
  const struct {
    uint32_t n;
    uint32_t written;
    uint32_t first;
  } cases[] = {{0, 25, 0}, {10, 10, 15}, {25, 25, 0}, {1000, 25, 0}};
  // All cases write to the same path, so the 10-row case also shows that a save replaces the 25
  // rows before it.
  for (const auto& c : cases) {
    ASSERT_EQ(insn_trace_save_csv(path.c_str(), c.n), c.written) << c.n;
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
    uint32_t idx = 0;
    while (std::getline(in, line)) {
      // The idx column restarts at 0 in each file, while i is the record's place in the ring. With
      // n = 10 the first row has idx 0, cycles 150, pc 0x0800001E and r0 0x0000000F.
      const uint32_t i = c.first + idx;
      char expect[64];
      std::snprintf(expect, sizeof expect, "%u,%u,0x%08X,0x00000000,0x%08X,", idx, 10 * i, 0x08000000 + 2 * i, i);
      ASSERT_EQ(line.rfind(expect, 0), 0u) << line;
      char tail[16];
      std::snprintf(tail, sizeof tail, ",0x%08X", 0x08000000 + 2 * i);
      // The last column is 11 characters long: a comma, "0x" and eight digits. It holds the pc
      // because execute_at puts it in r15 before the hook runs.
      EXPECT_EQ(line.substr(line.size() - 11), tail);
      ++idx;
    }
    EXPECT_EQ(idx, c.written);
  }
}

}  // namespace
