// Trace ring, dump, copy, stop switches and the IRQ/SWI logs.
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gba_cpu_state.h"
#include "runtime/state_fallback.h"
#include "runtime/symbols.h"
#include "support/temp_folder.h"

namespace {

// The threadsafe style starts the test binary anew for each death test. The child sets the
// switches in its own environment, so they do not reach this process or the other tests.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Empties the ring and zeroes the clock, so each test can count on its first event having
    // sequence number 1.
    runtime_arm_reset();
  }
};

// Read in binary so that the comparison sees the exact bytes; a file that cannot be opened gives
// an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The record copies and dumps hand out: the ring stores its own, smaller one.
TEST(TraceLayout, EventFieldsInOrder) {
  // Offsets are fixed one by one because a reordered or widened field would shift those after it.
  // The two leading fields take 8 bytes each and the others 4.
  EXPECT_EQ(offsetof(RuntimeTraceEvent, seq), 0u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, cycles), 8u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, kind), 16u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, pc), 20u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, cpsr), 24u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, addr), 28u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, value), 32u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, aux), 36u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, r0), 40u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, r5), 60u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, r12), 64u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, sp), 68u);
  EXPECT_EQ(offsetof(RuntimeTraceEvent, lr), 72u);
  // The last field, lr, ends at 72 + 4 = 76; the 8-byte alignment of the leading fields rounds the
  // size up to 80.
  EXPECT_EQ(sizeof(RuntimeTraceEvent), 80u);
}

TEST_F(TraceTest, EventCapturesClockCpsrAndRegisters) {
  g_runtime_clock = 1234;
  g_cpu.cpsr = 0x6000001F;
  // Each register gets its own value, so a swapped register shows: R13 must come back as sp =
  // 0x10D and R14 as lr = 0x10E.
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x02000000, 0xAB, 1);
  RuntimeTraceEvent e{};
  ASSERT_EQ(runtime_trace_copy(&e, 1), 1u);
  EXPECT_EQ(e.seq, 1u);
  EXPECT_EQ(e.cycles, 1234u);
  EXPECT_EQ(e.kind, RUNTIME_TRACE_MEM_WRITE);
  EXPECT_EQ(e.pc, 0x08000100u);
  EXPECT_EQ(e.cpsr, 0x6000001Fu);
  EXPECT_EQ(e.addr, 0x02000000u);
  EXPECT_EQ(e.value, 0xABu);
  EXPECT_EQ(e.aux, 1u);
  EXPECT_EQ(e.r0, 0x100u);
  EXPECT_EQ(e.r5, 0x105u);
  EXPECT_EQ(e.r12, 0x10Cu);
  EXPECT_EQ(e.sp, 0x10Du);
  EXPECT_EQ(e.lr, 0x10Eu);

  // The ring keeps kind and aux in one word: the widest of each come back.
  runtime_trace_event(0xFF, 1, 2, 3, 0x00FFFFFF);
  RuntimeTraceEvent both[2];
  ASSERT_EQ(runtime_trace_copy(both, 2), 2u);
  // Copies run from oldest to newest, so the first event is still at index 0.
  EXPECT_EQ(both[0].seq, 1u);
  EXPECT_EQ(both[1].seq, 2u);
  // Kind fills 8 bits and aux 24, together one 32-bit word. With both at their maximum, a bit
  // spilling from one into the other would show.
  EXPECT_EQ(both[1].kind, 0xFFu);
  EXPECT_EQ(both[1].aux, 0x00FFFFFFu);
  EXPECT_EQ(both[1].cycles, 1234u);
  EXPECT_EQ(both[1].cpsr, 0x6000001Fu);
}

TEST_F(TraceTest, RingKeepsLastEventsAndDumpPrintsThemInOrder) {
  // 5000 events overrun the ring's 4096 places, so the oldest 904 are lost and the first one kept
  // is 5000 - 4096 + 1 = 905.
  for (uint32_t i = 1; i <= 5000; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, i * 4, i, 0, 0);
  EXPECT_EQ(runtime_trace_count(), 4096u);
  std::vector<RuntimeTraceEvent> all(5000);
  // The copy is limited by what the ring holds, not by the larger room offered.
  ASSERT_EQ(runtime_trace_copy(all.data(), 5000), 4096u);
  EXPECT_EQ(all.front().seq, 905u);
  EXPECT_EQ(all[4095].seq, 5000u);
  for (uint32_t i = 1; i < 4096; ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);

  ::testing::internal::CaptureStderr();
  runtime_trace_dump(96);
  const std::string out = ::testing::internal::GetCapturedStderr();
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "runtime_trace: last 96 event(s)");
  // The dump shows the last 96 of 5000 events, so it starts at 5000 - 96 + 1 = 4905.
  uint32_t expect = 4905;
  while (std::getline(lines, line)) {
    char head[32];
    std::snprintf(head, sizeof head, "  #%u dispatch ", expect);
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    ++expect;
  }
  // One past the last event: it proves that all 96 lines were printed and none was missing at the
  // end.
  EXPECT_EQ(expect, 5001u);
}

TEST_F(TraceTest, DumpLineFormat) {
  // The whole CPU state is cleared because the dump prints registers, and the expected text below
  // is exact.
  g_cpu = GbaCpuState{};
  g_cpu.cpsr = 0x1F;
  g_cpu.R[13] = 0x03007F00;
  runtime_trace_event(RUNTIME_TRACE_CALL, 0x080001A4, 0x080001A4, 3, 2);
  // A kind without a name is still recorded and dumped, as "unknown".
  runtime_trace_event(99, 1, 2, 3, 4);
  ::testing::internal::CaptureStderr();
  // Asking for more events than exist prints those there are, and the header gives the real
  // number. Kind names are padded to eight characters to keep the columns aligned.
  runtime_trace_dump(1000);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "runtime_trace: last 2 event(s)\n"
            "  #1 call     pc=0x080001A4 cpsr=0x0000001F addr=0x080001A4 value=0x00000003 aux=0x2 r0=0x00000000 "
            "r1=0x00000000 r2=0x00000000 r3=0x00000000 r4=0x00000000 r5=0x00000000 r12=0x00000000 sp=0x03007F00 "
            "lr=0x00000000\n"
            "  #2 unknown  pc=0x00000001 cpsr=0x0000001F addr=0x00000002 value=0x00000003 aux=0x4 r0=0x00000000 "
            "r1=0x00000000 r2=0x00000000 r3=0x00000000 r4=0x00000000 r5=0x00000000 r12=0x00000000 sp=0x03007F00 "
            "lr=0x00000000\n");
}

TEST_F(TraceTest, CopyRejectsNullAndZero) {
  // With one event in the ring, the zeros below can only come from the rejected arguments.
  runtime_trace_event(RUNTIME_TRACE_SWI, 1, 2, 3, 0);
  RuntimeTraceEvent e{};
  EXPECT_EQ(runtime_trace_copy(nullptr, 5), 0u);
  EXPECT_EQ(runtime_trace_copy(&e, 0), 0u);
}

TEST_F(TraceTest, ResetEmptiesRingAndClock) {
  g_runtime_clock = 99;
  runtime_trace_event(RUNTIME_TRACE_SWI, 1, 2, 3, 0);
  runtime_arm_reset();
  EXPECT_EQ(runtime_trace_count(), 0u);
  EXPECT_EQ(g_runtime_clock, 0u);
  runtime_trace_event(RUNTIME_TRACE_SWI, 1, 2, 3, 0);
  RuntimeTraceEvent e{};
  ASSERT_EQ(runtime_trace_copy(&e, 1), 1u);
  // Sequence numbers start again at 1 after a reset; they do not go on from the earlier event.
  EXPECT_EQ(e.seq, 1u);
}

TEST(TraceKinds, Names) {
  const struct {
    uint32_t kind;
    const char* name;
  } cases[] = {{1, "dispatch"}, {2, "exchange"}, {3, "swi"},  {4, "mem_w"},   {5, "branch"},
               {6, "irq"},      {7, "call"},     {8, "mem_r"}, {0, "unknown"}, {9, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(runtime_trace_kind_name(c.kind), c.name) << c.kind;
}

// ---- Stop switches (each death test sets its variables before the first event) ----

void branches(int n) {
  // Addresses start at 0x08000010 in each call and rise by 4, so a second call repeats the first
  // address; the target stays the same.
  for (int i = 0; i < n; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010 + 4 * i, 0x08000000, 0, 0);
}

TEST_F(TraceTest, AbortAfterBranchesZeroStopsAtFirst) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_AFTER_BRANCHES", "0", 1);
        branches(1);
      },
      "runtime_trace: branch abort at pc=0x08000010 target=0x08000000\nruntime_trace: last 1 event\\(s\\)");
}

// Two branches pass and the third stops. It comes from a new call of branches, so its address is
// 0x08000010 again. The text printed in between shows that the child outlived the second branch.
TEST_F(TraceTest, AbortAfterBranchesTwoStopsAtThird) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_AFTER_BRANCHES", "2", 1);
        runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0, 0, 0, 0);  // other kinds do not count
        branches(2);
        std::fprintf(stderr, "two passed\n");
        branches(1);
      },
      "two passed\nruntime_trace: branch abort at pc=0x08000010 target=0x08000000\n");
}

TEST_F(TraceTest, BranchPcStops) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_BRANCH_PC", "0x08000014", 1);
        branches(3);
      },
      "runtime_trace: branch-pc abort at pc=0x08000014 target=0x08000000\nruntime_trace: last 2 event\\(s\\)");
}

TEST_F(TraceTest, BiosWriteStops) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_BIOS_WRITE", "", 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x4000, 7, 4);  // just above the BIOS
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000104, 0x3FFC, 7, 4);
      },
      "runtime_trace: generated BIOS-region write pc=0x08000104 addr=0x00003FFC value=0x00000007 width=4\n"
      "runtime_trace: last 2 event\\(s\\)");
}

TEST_F(TraceTest, HighReadStops) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_MEM_READ_HIGH", "1", 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000100, 0x0DFFFFFF, 1, 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000100, 0x0E000000, 0xFF, 1);
      },
      "runtime_trace: high mem-read abort pc=0x08000100 addr=0x0E000000 value=0x000000FF width=1\n");
}

TEST_F(TraceTest, WriteAddressWaitsForMinimumFrame) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_MEM_WRITE_ADDR", "0x02000010", 1);
        setenv("QUILLON_ABORT_ON_MEM_WRITE_MIN_FRAME", "100", 1);
        g_vblank_starts = 99;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x02000010, 5, 2);
        std::fprintf(stderr, "frame 99 passed\n");
        g_vblank_starts = 100;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000104, 0x02000010, 6, 2);
      },
      "frame 99 passed\nruntime_trace: mem-write-addr abort pc=0x08000104 addr=0x02000010 value=0x00000006 "
      "width=2 \\(vblanks=100\\)\nruntime_trace: last 2 event");
}

// With symbol tables set, both the stop line and the dump name each address as the symbol plus its
// offset: 0x08000104 - 0x08000100 = 4, and 0x02000010 - 0x02000000 = 0x10.
TEST_F(TraceTest, WriteAddressStopNamesSymbols) {
  static const SymbolEntry code[] = {{0x08000100, 0, "gf_tfunc_08000100"}};
  static const SymbolEntry data[] = {{0x02000000, 0, "unit_table"}};
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_MEM_WRITE_ADDR", "0x02000010", 1);
        symbol_table_set_code(code, 1);
        symbol_table_set_data(data, 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000104, 0x02000010, 9, 1);
      },
      "runtime_trace: mem-write-addr abort pc=0x08000104 <gf_tfunc_08000100\\+0x4> addr=0x02000010 "
      "<unit_table\\+0x10> value=0x00000009 width=1 \\(vblanks=0\\)\n"
      "runtime_trace: last 1 event\\(s\\)\n"
      "  #1 mem_w    pc=0x08000104 <gf_tfunc_08000100\\+0x4> cpsr=0x[0-9A-F]{8} addr=0x02000010 <unit_table\\+0x10> ");
}

TEST_F(TraceTest, WriteAddressValueFilter) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_MEM_WRITE_ADDR", "33554448", 1);
        setenv("QUILLON_ABORT_ON_MEM_WRITE_VALUE", "0x100000042", 1);  // low 32 bits count
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x02000010, 0x41, 4);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x02000014, 0x42, 4);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000108, 0x02000010, 0x42, 4);
      },
      "mem-write-addr abort pc=0x08000108 addr=0x02000010 value=0x00000042");
}

TEST_F(TraceTest, TraceDumpDepthZeroMeans160) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_MEM_WRITE_ADDR", "0x02000010", 1);
        setenv("QUILLON_TRACE_DUMP_DEPTH", "0", 1);
        for (int i = 0; i < 300; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0x08000000, 0x08000000, 0, 0);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100, 0x02000010, 1, 4);
      },
      "runtime_trace: last 160 event\\(s\\)\n  #142 ");
}

TEST_F(TraceTest, IrqDepthLimit) {
  EXPECT_DEATH(
      {
        setenv("QUILLON_ABORT_ON_IRQ_DEPTH", "2", 1);
        g_cpu.cpsr = 0x92;
        runtime_trace_irq_depth_check(1, 7, 0x08000200);
        std::fprintf(stderr, "depth 1 passed\n");
        runtime_trace_irq_depth_check(2, 8, 0x08000204);
      },
      "depth 1 passed\nruntime_irq: nesting depth 2 reached \\(entries=8\\) ret=0x08000204 cpsr=0x00000092\n"
      "runtime_trace: last 0 event");
  // Zero, a negative number and text that is not a number all leave the check off, so even a depth
  // of 1000 must reach the exit.
  for (const char* off : {"0", "-3", "x"}) {
    EXPECT_EXIT(
        {
          setenv("QUILLON_ABORT_ON_IRQ_DEPTH", off, 1);
          runtime_trace_irq_depth_check(1000, 1000, 0);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << off;
  }
}

TEST_F(TraceTest, NoSwitchesNoStop) {
  EXPECT_EXIT(
      {
        unsetenv("QUILLON_ABORT_AFTER_BRANCHES");
        branches(100);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0, 0, 0, 4);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0, 0xFFFFFFFF, 0, 4);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

// ---- IRQ and SWI logs ----

TEST(IrqLog, EmptyLogWritesNoFile) {
  // These tests do not use the fixture, so they set the style themselves. The child process starts
  // with an empty log, whatever other tests have recorded in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = false;
        {  // std::exit skips this scope's destructors, so the folder goes first
          TempFolder folder;
          const std::string path = folder.file("irq_empty.csv");
          const uint32_t n = irq_log_save(path.c_str());
          std::FILE* f = std::fopen(path.c_str(), "rb");
          ok = n == 0 && f == nullptr;
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IrqLog, RecordsCopiesAndSavesCsv) {
  g_runtime_clock = 500;
  irq_log_record(0x0001, 0x08000124, 0x6000001F, 0);
  // 280896 cycles is the length of one GBA frame.
  g_runtime_clock = 280896;
  irq_log_record(0x2008, 0x03000040, 0x0000003F, 1);
  // This test records in the test process itself, so the exact count holds only if nothing was
  // logged here before it.
  ASSERT_EQ(irq_log_count(), 2u);
  IrqLogEntry e[4];
  ASSERT_EQ(irq_log_copy(e, 4), 2u);
  EXPECT_EQ(e[0].cycles, 500u);
  EXPECT_EQ(e[1].src, 0x2008u);
  EXPECT_EQ(e[1].from_halt, 1u);
  // With room for one entry the copy gives the newest, overwriting e[0], which held the first
  // record until now.
  EXPECT_EQ(irq_log_copy(e, 1), 1u);
  EXPECT_EQ(e[0].ret, 0x03000040u);  // the last one
  // A null path, an empty path and a path that cannot be created all report 0 rows written.
  EXPECT_EQ(irq_log_save(nullptr), 0u);
  EXPECT_EQ(irq_log_save(""), 0u);
  EXPECT_EQ(irq_log_save("/nonexistent-dir/irq.csv"), 0u);
  TempFolder folder;
  const std::string path = folder.file("irq.csv");
  ASSERT_EQ(irq_log_save(path.c_str()), 2u);
  // Rows are numbered from 0, cycles are decimal and the other values are hex padded with zeros,
  // except the halt flag, which is a plain 0 or 1.
  EXPECT_EQ(read_file(path),
            "seq,cycles,src,ret,cpsr,from_halt\n"
            "0,500,0x0001,0x08000124,0x6000001f,0\n"
            "1,280896,0x2008,0x03000040,0x0000003f,1\n");
}

// Without the variable a record is dropped, so there is nothing to count or save. Each SWI test
// runs in its own child process, so the switch set by one cannot affect the other.
TEST(SwiLog, OffUnlessSwitchSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("QUILLON_SWI_LOG");
        swi_log_record(0x0B, 0x08000200, 1, 2, 3, 4, 5);
        bool ok = false;
        {
          TempFolder folder;
          ok = swi_log_count() == 0 && swi_log_save(folder.file("swi_off.csv").c_str()) == 0;
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SwiLog, RecordsAndSavesCsvWhenOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QUILLON_SWI_LOG", "", 1);  // any value, even empty, switches it on
        g_runtime_clock = 77;
        swi_log_record(0x0B, 0x08000200, 0x02000000, 0x03000000, 0x40, 0x080001FC, 0x00000001);
        bool ok = false;
        {
          TempFolder folder;
          const std::string path = folder.file("swi.csv");
          const uint32_t n = swi_log_save(path.c_str());
          ok = n == 1 && read_file(path) ==
                             "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
                             "0,77,11,0x08000200,0x02000000,0x03000000,0x00000040,0x080001fc,0x00000001\n";
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
